; Blocks with no work of their own charge nothing and fold nothing: a return of a constant, and
; a block that only passes constants and arguments on to a call. Their functions still commit.
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<per-block>' -S %s | FileCheck %s
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<spanning-tree>' -S %s \
; RUN:   | FileCheck %s --check-prefix=TREE

declare i32 @callee(i32, i32)

define i32 @seven() {
  ret i32 7
}
; CHECK-LABEL: define i32 @seven(
; CHECK-NOT: @__thread_local_
; CHECK: call void @__commit_tls()
; CHECK-NEXT: ret i32 7
; TREE-LABEL: define i32 @seven(
; TREE-NOT: @__thread_local_
; TREE: call void @__commit_tls()
; TREE-NEXT: ret i32 7

define i32 @forward(i32 %x) {
  %r = call i32 @callee(i32 %x, i32 3)
  ret i32 %r
}
; CHECK-LABEL: define i32 @forward(
; CHECK-NOT: @__thread_local_
; CHECK: call void @__commit_tls()
; TREE-LABEL: define i32 @forward(
; TREE-NOT: @__thread_local_
; TREE: call void @__commit_tls()

; Computing an argument is work.
define i32 @computes(i32 %x) {
  %y = add i32 %x, 1
  %r = call i32 @callee(i32 %y, i32 3)
  ret i32 %r
}
; CHECK-LABEL: define i32 @computes(
; CHECK: add i64 %{{.*}}, 3
; CHECK: call i32 @callee
; TREE-LABEL: define i32 @computes(
; TREE: add i64 %{{.*}}, 3
; TREE: call i32 @callee

; So is returning something that is not a constant.
define i32 @identity(i32 %x) {
  ret i32 %x
}
; CHECK-LABEL: define i32 @identity(
; CHECK: add i64 %{{.*}}, 1
