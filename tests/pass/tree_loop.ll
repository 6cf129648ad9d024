; In a loop without calls the spanning-tree placement touches no accumulator: the running sums
; live in PHIs, only an edge outside the tree adds a constant, and the exit writes them once.
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<spanning-tree;cost-scale=128>' -S %s \
; RUN:   | FileCheck %s

define i32 @sum_to(i32 %n) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %latch ]
  %acc = phi i32 [ 0, %entry ], [ %sum, %latch ]
  %odd = and i32 %i, 1
  %is_odd = icmp ne i32 %odd, 0
  br i1 %is_odd, label %odd_case, label %latch
odd_case:
  %twice = shl i32 %i, 1
  br label %latch
latch:
  %term = phi i32 [ %twice, %odd_case ], [ %i, %loop ]
  %sum = add i32 %acc, %term
  %next = add i32 %i, 1
  %again = icmp slt i32 %next, %n
  br i1 %again, label %loop, label %done
done:
  ret i32 %sum
}

; CHECK-LABEL: define i32 @sum_to(
; CHECK: loop:
; CHECK-NEXT: [[FUEL:%.*]] = phi i64
; CHECK-NEXT: [[SIG:%.*]] = phi i64
; CHECK-NOT: @__thread_local_
; CHECK: done:
; CHECK: store i64 %{{.*}}, i64* @__thread_local_fuel_used
; CHECK-NOT: @__thread_local_fuel_used
; CHECK: call void @__commit_tls()
; CHECK-NEXT: ret i32 %sum
