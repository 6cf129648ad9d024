; Every block that does work charges its cost (work instructions x scale / 128, rounded up) and
; folds its constant, first thing after its PHIs; the entry block keeps its allocas first.
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<per-block;cost-scale=128>' -S %s \
; RUN:   | FileCheck %s
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<per-block;cost-scale=64>' -S %s \
; RUN:   | FileCheck %s --check-prefix=HALF

define i32 @count(i32 %n) {
entry:
  %slot = alloca i32
  store i32 %n, i32* %slot
  %positive = icmp sgt i32 %n, 0
  br i1 %positive, label %loop, label %done
; CHECK-LABEL: define i32 @count(
; CHECK: %slot = alloca i32
; CHECK-NEXT: [[F0:%.*]] = load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: [[F1:%.*]] = add i64 [[F0]], 3
; CHECK-NEXT: store i64 [[F1]], i64* @__thread_local_fuel_used
; CHECK-NEXT: [[S0:%.*]] = load i64, i64* @__thread_local_runtime_signature
; CHECK-NEXT: [[S1:%.*]] = xor i64 [[S0]], {{-?[1-9][0-9]*}}
; CHECK-NEXT: store i64 [[S1]], i64* @__thread_local_runtime_signature
; CHECK-NEXT: store i32 %n, i32* %slot
; HALF-LABEL: define i32 @count(
; HALF: add i64 %{{.*}}, 2
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %acc = phi i32 [ 0, %entry ], [ %sum, %loop ]
  call void @llvm.assume(i1 true)
  %sum = add i32 %acc, %i
  %next = add i32 %i, 1
  %again = icmp slt i32 %next, %n
  br i1 %again, label %loop, label %done
; CHECK: loop:
; CHECK-NEXT: %i = phi
; CHECK-NEXT: %acc = phi
; CHECK-NEXT: [[L0:%.*]] = load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: [[L1:%.*]] = add i64 [[L0]], 4
; HALF: loop:
; HALF: add i64 %{{.*}}, 2
done:
  %result = phi i32 [ 0, %entry ], [ %sum, %loop ]
  ret i32 %result
; CHECK: done:
; CHECK-NEXT: %result = phi
; CHECK-NEXT: [[D0:%.*]] = load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: [[D1:%.*]] = add i64 [[D0]], 1
; HALF: done:
; HALF: add i64 %{{.*}}, 1
}

; CHECK: declare hidden void @__commit_tls()

declare void @llvm.assume(i1)
