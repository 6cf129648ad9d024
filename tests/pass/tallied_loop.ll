; A counted loop whose exits run more often than the flushes they reach is tallied: each exit
; adds its k (back edges taken) to a stack slot of the loop's own, cleared on entry, and the
; first flush the exits reach turns the slot into k * e and (k odd ? e : 0) and clears it again.
; Here the scalar evolution knows k from values fixed before the loop (m - 1, computed once, in
; the entry block), so the exit adds that and leaves the induction variable alone.
; The outer loop, which holds the inner one and calls out nowhere, is tallied by its induction
; variable too: its back edge carries nothing, and its exit adds how far %i went to a slot of
; its own. A chord that runs more often than the flushes it reaches counts its traversals in a
; slot the same way, and one without a block of its own (outer -> outer.latch, the skip around
; the inner loop, which the tree leaves as the chord where both ways weigh the same) first gets
; one split off its edge: the outer loop then keeps no running sums at all, and the way through
; the inner loop pays only the inner loop's exit. Only the return flushes.
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<spanning-tree;cost-scale=128>' -S %s \
; RUN:   | FileCheck %s

define i64 @tallied(i64* %p, i64 %n, i64 %m) {
entry:
  %has = icmp ne i64 %m, 0
  br label %outer
outer:
  %i = phi i64 [ 0, %entry ], [ %i.next, %outer.latch ]
  %t = phi i64 [ 0, %entry ], [ %t2, %outer.latch ]
  br i1 %has, label %inner, label %outer.latch
inner:
  %j = phi i64 [ 0, %outer ], [ %j.next, %inner ]
  %acc = phi i64 [ %t, %outer ], [ %acc2, %inner ]
  %at = getelementptr inbounds i64, i64* %p, i64 %j
  %v = load i64, i64* %at
  %acc2 = add i64 %acc, %v
  %j.next = add nuw i64 %j, 1
  %more = icmp ult i64 %j.next, %m
  br i1 %more, label %inner, label %inner.exit
inner.exit:
  br label %outer.latch
outer.latch:
  %t2 = phi i64 [ %t, %outer ], [ %acc2, %inner.exit ]
  %i.next = add nuw i64 %i, 1
  %again = icmp ult i64 %i.next, %n
  br i1 %again, label %outer, label %done
done:
  ret i64 %t2
}
; CHECK-LABEL: define i64 @tallied(
; CHECK-NEXT: entry:
; CHECK-NEXT: [[SPLIT:%.*]] = alloca i64, align 8, !nosanitize
; CHECK-NEXT: [[OUTER:%.*]] = alloca i64, align 8, !nosanitize
; CHECK-NEXT: [[SLOT:%.*]] = alloca i64, align 8, !nosanitize
; CHECK-NEXT: store i64 0, i64* [[SLOT]], align 8, !nosanitize
; CHECK-NEXT: store i64 0, i64* [[OUTER]], align 8, !nosanitize
; CHECK-NEXT: store i64 0, i64* [[SPLIT]], align 8, !nosanitize
; CHECK-NEXT: %has = icmp ne i64 %m, 0
; CHECK-NEXT: [[K:%.*]] = add i64 %m, -1, !nosanitize
; CHECK: outer:
; CHECK-NOT: !nosanitize
; CHECK: br i1 %has, label %inner, label %[[OWN:.*]]
; CHECK: [[OWN]]:
; CHECK-NEXT: [[PASSES:%.*]] = load i64, i64* [[SPLIT]]
; CHECK-NEXT: [[PASSED:%.*]] = add i64 [[PASSES]], 1
; CHECK-NEXT: store i64 [[PASSED]], i64* [[SPLIT]]
; CHECK-NEXT: br label %outer.latch
; CHECK: inner:
; CHECK-NOT: !nosanitize
; CHECK: br i1 %more, label %inner, label %inner.exit
; CHECK: inner.exit:
; CHECK-NEXT: [[OLD:%.*]] = load i64, i64* [[SLOT]]
; CHECK-NEXT: [[NEW:%.*]] = add i64 [[OLD]], [[K]]
; CHECK-NEXT: store i64 [[NEW]], i64* [[SLOT]]
; CHECK-NEXT: br label %outer.latch
; CHECK: outer.latch:
; CHECK-NOT: !nosanitize
; CHECK: done:
; CHECK-NEXT: [[I:%.*]] = freeze i64 %i
; CHECK-NEXT: [[ROUNDS:%.*]] = sub i64 [[I]], 0
; CHECK-NEXT: [[BEFORE:%.*]] = load i64, i64* [[OUTER]]
; CHECK-NEXT: [[AFTER:%.*]] = add i64 [[BEFORE]], [[ROUNDS]]
; CHECK-NEXT: store i64 [[AFTER]], i64* [[OUTER]]
; CHECK-NEXT: [[TALLY:%.*]] = load i64, i64* [[SLOT]]
; CHECK-NEXT: mul i64 [[TALLY]], 6
; CHECK-NEXT: [[ODD:%.*]] = trunc i64 [[TALLY]] to i1
; CHECK-NEXT: select i1 [[ODD]], i64 {{-?[0-9]+}}, i64 0
; CHECK-NEXT: store i64 0, i64* [[SLOT]]
; CHECK-NEXT: [[BACK:%.*]] = load i64, i64* [[OUTER]]
; CHECK-NEXT: mul i64 [[BACK]], 11
; CHECK: store i64 0, i64* [[OUTER]]
; CHECK: load i64, i64* [[SPLIT]]
; CHECK: store i64 0, i64* [[SPLIT]]
; CHECK: call void @__commit_tls()
; CHECK-NEXT: ret i64 %t2

; The same loop with a return right behind its exit is not tallied: the exit runs as often as
; the flush, so the sums take the loop's term there, with no slot.
define i64 @not_tallied(i64* %p, i64 %m) {
entry:
  br label %inner
inner:
  %j = phi i64 [ 0, %entry ], [ %j.next, %inner ]
  %acc = phi i64 [ 0, %entry ], [ %acc2, %inner ]
  %at = getelementptr inbounds i64, i64* %p, i64 %j
  %v = load i64, i64* %at
  %acc2 = add i64 %acc, %v
  %j.next = add nuw i64 %j, 1
  %more = icmp ult i64 %j.next, %m
  br i1 %more, label %inner, label %done
done:
  ret i64 %acc2
}
; CHECK-LABEL: define i64 @not_tallied(
; CHECK-NOT: alloca
; CHECK: done:
; CHECK-NEXT: freeze i64 %j
; CHECK: ret i64 %acc2
