; Every return commits, as the last thing before it; a musttail call commits before the call,
; which must stay next to its return. Leaving by resume or unreachable commits nothing.
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<per-block>' -S %s | FileCheck %s
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<spanning-tree>' -S %s \
; RUN:   | FileCheck %s --check-prefix=TREE

declare void @work()
declare i32 @__gxx_personality_v0(...)

define i32 @two_returns(i1 %c) {
entry:
  br i1 %c, label %a, label %b
a:
  ret i32 1
b:
  %v = select i1 %c, i32 2, i32 3
  ret i32 %v
}
; CHECK-LABEL: define i32 @two_returns(
; CHECK: a:
; CHECK: call void @__commit_tls()
; CHECK-NEXT: ret i32 1
; CHECK: b:
; CHECK: call void @__commit_tls()
; CHECK-NEXT: ret i32 %v
; TREE-LABEL: define i32 @two_returns(
; TREE: a:
; TREE: call void @__commit_tls()
; TREE-NEXT: ret i32 1
; TREE: b:
; TREE: call void @__commit_tls()
; TREE-NEXT: ret i32 %v

define i32 @tail(i32 %x) {
  %y = mul i32 %x, 3
  %r = musttail call i32 @tail(i32 %y)
  ret i32 %r
}
; CHECK-LABEL: define i32 @tail(
; CHECK: call void @__commit_tls()
; CHECK-NEXT: %r = musttail call i32 @tail(i32 %y)
; CHECK-NEXT: ret i32 %r
; TREE-LABEL: define i32 @tail(
; TREE: call void @__commit_tls()
; TREE-NEXT: %r = musttail call i32 @tail(i32 %y)
; TREE-NEXT: ret i32 %r

define void @unwinds() personality i32 (...)* @__gxx_personality_v0 {
entry:
  invoke void @work() to label %ok unwind label %pad
ok:
  unreachable
pad:
  %lp = landingpad { i8*, i32 } cleanup
  resume { i8*, i32 } %lp
}
; CHECK-LABEL: define void @unwinds(
; CHECK-NOT: @__commit_tls
; CHECK: resume
; TREE-LABEL: define void @unwinds(
; TREE-NOT: @__commit_tls
; TREE: resume
