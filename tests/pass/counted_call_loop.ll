; An innermost counted loop may call out on a block it rarely runs (here 1 in 1000 by branch
; weights): its hot path updates nothing, not even a running sum; the call's flush writes the
; loop's term k * e from the induction variable and takes it off the running sum again, and the
; exit adds the term of the back edges taken since.
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<spanning-tree;cost-scale=128>' -S %s \
; RUN:   | FileCheck %s

declare void @grow(i64)

define void @append_all(i64* %p, i64 %n) {
entry:
  br label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %next, %latch ]
  %at = getelementptr inbounds i64, i64* %p, i64 %i
  %v = load i64, i64* %at
  %full = icmp eq i64 %v, 0
  br i1 %full, label %cold, label %latch, !prof !0
cold:
  call void @grow(i64 %i)
  br label %latch
latch:
  %next = add nuw i64 %i, 1
  %more = icmp ult i64 %next, %n
  br i1 %more, label %loop, label %exit
exit:
  ret void
}
!0 = !{!"branch_weights", i32 1, i32 1000}

; CHECK-LABEL: define void @append_all(
; CHECK: loop:
; CHECK-NEXT: [[FUEL:%.*]] = phi i64
; CHECK-NEXT: [[SIG:%.*]] = phi i64
; CHECK-NEXT: %i = phi i64
; CHECK-NOT: !nosanitize
; CHECK: br i1 %full, label %cold, label %latch
; The flush before the call: the term from %i, written, then negated into the running sum.
; CHECK: cold:
; CHECK: freeze i64 %i
; CHECK: [[TERM:%.*]] = mul i64 %{{.*}}, 7
; CHECK: store i64 %{{.*}}, i64* @__thread_local_fuel_used
; CHECK-NEXT: sub i64 0, [[TERM]]
; CHECK: store i64 %{{.*}}, i64* @__thread_local_runtime_signature
; CHECK: call void @grow(i64 %i)
; The hot path: nothing of the pass's own.
; CHECK: latch:
; CHECK-NEXT: phi i64 {{.*}}!nosanitize
; CHECK-NEXT: phi i64 {{.*}}!nosanitize
; CHECK-NEXT: %next = add nuw i64 %i, 1
; CHECK-NEXT: %more = icmp
; CHECK-NEXT: br i1 %more, label %loop, label %exit
; CHECK: exit:
; CHECK: freeze i64 %i
; CHECK: store i64 %{{.*}}, i64* @__thread_local_fuel_used
; CHECK: call void @__commit_tls()
