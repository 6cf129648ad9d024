; An innermost loop without calls whose only cycle is its back edge is counted: nothing is
; updated inside it; past the exit its sums are computed from the induction variable,
; k = (now - start) / step back edges, k * e for the fuel and (k odd ? e : 0) for the signature.
; An exit block that another block enters too first gets a block of its own on the exit edge.
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<spanning-tree;cost-scale=128>' -S %s \
; RUN:   | FileCheck %s

define i64 @sum(i64* %p, i64 %n) {
entry:
  %empty = icmp eq i64 %n, 0
  br i1 %empty, label %done, label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %next, %loop ]
  %acc = phi i64 [ 0, %entry ], [ %total, %loop ]
  %at = getelementptr inbounds i64, i64* %p, i64 %i
  %v = load i64, i64* %at
  %total = add i64 %acc, %v
  %next = add nuw i64 %i, 1
  %more = icmp ult i64 %next, %n
  br i1 %more, label %loop, label %exit
exit:
  br label %done
done:
  %r = phi i64 [ 0, %entry ], [ %total, %exit ]
  ret i64 %r
}
; CHECK-LABEL: define i64 @sum(
; CHECK: loop:
; CHECK-NOT: phi i64 {{.*}}!nosanitize
; CHECK-NOT: !nosanitize
; CHECK: br i1 %more, label %loop, label %exit
; CHECK: exit:
; CHECK-NEXT: [[NOW:%.*]] = freeze i64 %i
; CHECK-NEXT: [[K:%.*]] = sub i64 [[NOW]], 0
; CHECK-NEXT: [[FUEL:%.*]] = mul i64 [[K]], 6
; CHECK: [[ODD:%.*]] = trunc i64 [[K]] to i1
; CHECK-NEXT: select i1 [[ODD]], i64 {{-?[0-9]+}}, i64 0

define i64 @shared_exit(i64 %n, i1 %c) {
entry:
  br i1 %c, label %loop, label %done
loop:
  %i = phi i64 [ 0, %entry ], [ %next, %loop ]
  %next = add nuw i64 %i, 1
  %more = icmp ult i64 %next, %n
  br i1 %more, label %loop, label %done
done:
  %r = phi i64 [ 0, %entry ], [ %next, %loop ]
  ret i64 %r
}
; CHECK-LABEL: define i64 @shared_exit(
; CHECK: loop:
; CHECK-NOT: !nosanitize
; CHECK: br i1 %more, label %loop, label %[[OWN:.*]]
; CHECK: [[OWN]]:
; CHECK-NEXT: freeze i64 %i
; CHECK: br label %done
; CHECK: done:
; CHECK-NEXT: phi i64 [ %{{[0-9]+}}, %[[OWN]] ], [ 0, %entry ], !nosanitize

; The exit block charges itself: its signature constant goes into the loop's select, which is
; then the whole amount the flush folds in (no second XOR).
define i64 @count_then_work(i64 %n, i64 %x) {
entry:
  br label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %next, %loop ]
  %next = add nuw i64 %i, 1
  %more = icmp ult i64 %next, %n
  br i1 %more, label %loop, label %exit
exit:
  %y = mul i64 %x, %next
  %z = add i64 %y, 7
  ret i64 %z
}
; CHECK-LABEL: define i64 @count_then_work(
; CHECK: exit:
; CHECK: [[ODD:%.*]] = trunc i64 %{{.*}} to i1
; CHECK-NEXT: [[SIG:%.*]] = select i1 [[ODD]], i64 {{-?[0-9]+}}, i64 {{-?[1-9][0-9]*}}
; CHECK-NOT: xor i64 [[SIG]]
; CHECK: [[S0:%.*]] = load i64, i64* @__thread_local_runtime_signature
; CHECK-NEXT: [[S1:%.*]] = xor i64 [[S0]], [[SIG]]
; CHECK-NEXT: store i64 [[S1]], i64* @__thread_local_runtime_signature
