; The spanning-tree placement writes the running sums to the accumulators right before every
; call, invoke and resume, and before the commit of every return; intrinsics are no such point.
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<spanning-tree;cost-scale=128>' -S %s \
; RUN:   | FileCheck %s

declare void @work(i32)
declare void @llvm.assume(i1)
declare i32 @__gxx_personality_v0(...)

define void @calls(i32 %x) personality i32 (...)* @__gxx_personality_v0 {
entry:
  %a = add i32 %x, 1
  call void @llvm.assume(i1 true)
  call void @work(i32 %a)
  %b = add i32 %x, 2
  invoke void @work(i32 %b) to label %next unwind label %pad
next:
  %c = add i32 %x, 3
  ret void
pad:
  %lp = landingpad { i8*, i32 } cleanup
  %d = add i32 %x, 4
  resume { i8*, i32 } %lp
}
; The entry block costs 4: its charge reaches the accumulator before the first call, not the
; intrinsic; nothing more before the invoke, whose block was charged already.
; CHECK-LABEL: define void @calls(
; CHECK: %a = add i32 %x, 1
; CHECK-NEXT: call void @llvm.assume(i1 true)
; CHECK-NEXT: [[F0:%.*]] = load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: [[F1:%.*]] = add i64 [[F0]], 4
; CHECK-NEXT: store i64 [[F1]], i64* @__thread_local_fuel_used
; CHECK: xor i64 %{{.*}}, {{-?[1-9][0-9]*}}
; CHECK: store i64 %{{.*}}, i64* @__thread_local_runtime_signature
; CHECK-NEXT: call void @work(i32 %a)
; CHECK-NEXT: %b = add i32 %x, 2
; CHECK-NEXT: invoke void @work(i32 %b)
; CHECK: next:
; CHECK-NEXT: %c = add i32 %x, 3
; CHECK-NEXT: [[N0:%.*]] = load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: [[N1:%.*]] = add i64 [[N0]], 2
; CHECK-NEXT: store i64 [[N1]], i64* @__thread_local_fuel_used
; CHECK: store i64 %{{.*}}, i64* @__thread_local_runtime_signature
; CHECK-NEXT: call void @__commit_tls()
; CHECK-NEXT: ret void
; The landing pad's sums reach the accumulators before resume, and nothing commits.
; CHECK: pad:
; CHECK-NEXT: %lp = landingpad
; CHECK-NEXT: cleanup
; CHECK-NEXT: %d = add i32 %x, 4
; CHECK-NEXT: [[P0:%.*]] = load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: [[P1:%.*]] = add i64 [[P0]], 3
; CHECK-NEXT: store i64 [[P1]], i64* @__thread_local_fuel_used
; CHECK: store i64 %{{.*}}, i64* @__thread_local_runtime_signature
; CHECK-NEXT: resume
