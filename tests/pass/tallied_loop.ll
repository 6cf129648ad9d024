; A counted loop whose exits run more often than the flushes they reach is tallied: each exit
; adds its k (back edges taken) to a stack slot of the loop's own, cleared on entry, and the
; first flush the exits reach turns the slot into k * e and (k odd ? e : 0) and clears it again.
; A chord that runs more often than the flushes it reaches and has a block of its own (here the
; exit block, with one successor) counts its traversals the same way, and one without such a
; block (outer -> outer.latch) first gets one split off its edge: the outer loop then keeps no
; running sums at all. Here the inner loop exits once per traversal of the outer loop, and only
; the return flushes.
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
; CHECK-NEXT: [[CHORD:%.*]] = alloca i64, align 8, !nosanitize
; CHECK-NEXT: [[SPLIT:%.*]] = alloca i64, align 8, !nosanitize
; CHECK-NEXT: [[SLOT:%.*]] = alloca i64, align 8, !nosanitize
; CHECK-NEXT: store i64 0, i64* [[SLOT]], align 8, !nosanitize
; CHECK-NEXT: store i64 0, i64* [[SPLIT]], align 8, !nosanitize
; CHECK-NEXT: store i64 0, i64* [[CHORD]], align 8, !nosanitize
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
; CHECK-NEXT: [[NOW:%.*]] = freeze i64 %j
; CHECK-NEXT: [[K:%.*]] = sub i64 [[NOW]], 0
; CHECK-NEXT: [[OLD:%.*]] = load i64, i64* [[SLOT]]
; CHECK-NEXT: [[NEW:%.*]] = add i64 [[OLD]], [[K]]
; CHECK-NEXT: store i64 [[NEW]], i64* [[SLOT]]
; CHECK-NEXT: [[TIMES:%.*]] = load i64, i64* [[CHORD]]
; CHECK-NEXT: [[MORE:%.*]] = add i64 [[TIMES]], 1
; CHECK-NEXT: store i64 [[MORE]], i64* [[CHORD]]
; CHECK-NEXT: br label %outer.latch
; CHECK: outer.latch:
; CHECK-NOT: !nosanitize
; CHECK: done:
; CHECK-NEXT: [[TALLY:%.*]] = load i64, i64* [[SLOT]]
; CHECK-NEXT: mul i64 [[TALLY]], 6
; CHECK-NEXT: [[ODD:%.*]] = trunc i64 [[TALLY]] to i1
; CHECK-NEXT: select i1 [[ODD]], i64 {{-?[0-9]+}}, i64 0
; CHECK-NEXT: store i64 0, i64* [[SLOT]]
; CHECK: load i64, i64* [[SPLIT]]
; CHECK: store i64 0, i64* [[SPLIT]]
; CHECK: load i64, i64* [[CHORD]]
; CHECK: store i64 0, i64* [[CHORD]]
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
