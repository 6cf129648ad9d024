; A tallied loop whose induction variable is a pointer (step 8) adds at each exit how far the
; pointer went, in bytes, and the flush that resolves the tally divides by the step once: the
; exit costs a subtraction and an addition to the slot, without a shift. (The loop leaves on a
; value it computes, so the scalar evolution has no count for it: the exit takes the distance
; from the induction variable.)
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<spanning-tree;cost-scale=128>' -S %s \
; RUN:   | FileCheck %s

define i64 @rows(i64** %rows, i64* %ends, i64 %n) {
entry:
  br label %outer
outer:
  %i = phi i64 [ 0, %entry ], [ %i.next, %row.done ]
  %t = phi i64 [ 0, %entry ], [ %t2, %row.done ]
  %row.at = getelementptr inbounds i64*, i64** %rows, i64 %i
  %begin = load i64*, i64** %row.at
  br label %inner
inner:
  %p = phi i64* [ %begin, %outer ], [ %p.next, %inner ]
  %acc = phi i64 [ %t, %outer ], [ %acc2, %inner ]
  %v = load i64, i64* %p
  %acc2 = add i64 %acc, %v
  %p.next = getelementptr inbounds i64, i64* %p, i64 1
  %end.at = getelementptr inbounds i64, i64* %ends, i64 %i
  %end = load i64, i64* %end.at
  %more = icmp ult i64 %acc2, %end
  br i1 %more, label %inner, label %row.done
row.done:
  %t2 = phi i64 [ %acc2, %inner ]
  %i.next = add nuw i64 %i, 1
  %again = icmp ult i64 %i.next, %n
  br i1 %again, label %outer, label %done
done:
  ret i64 %t2
}

; CHECK-LABEL: define i64 @rows(
; The exit: the pointer's distance in bytes goes to the loop's slot as it is.
; CHECK:       row.done:
; CHECK-NEXT:    %t2 = phi
; CHECK-NEXT:    [[NOW:%.*]] = freeze i64* %p
; CHECK-NEXT:    [[NOWI:%.*]] = ptrtoint i64* [[NOW]] to i64
; CHECK-NEXT:    [[STARTI:%.*]] = ptrtoint i64* %begin to i64
; CHECK-NEXT:    [[DISTANCE:%.*]] = sub i64 [[NOWI]], [[STARTI]]
; CHECK-NEXT:    [[OLD:%.*]] = load i64, i64* [[SLOT:%[0-9]+]]
; CHECK-NEXT:    [[NEW:%.*]] = add i64 [[OLD]], [[DISTANCE]]
; CHECK-NEXT:    store i64 [[NEW]], i64* [[SLOT]]
; CHECK-NEXT:    %i.next = add nuw i64 %i, 1
; The return resolves it: bytes / 8 back edges (after the outer loop's exit has added how far
; %i went to the outer loop's own slot).
; CHECK:       done:
; CHECK-NEXT:    [[I:%.*]] = freeze i64 %i
; CHECK-NEXT:    [[ROWS:%.*]] = sub i64 [[I]], 0
; CHECK-NEXT:    [[BEFORE:%.*]] = load i64, i64* [[OUTER:%[0-9]+]]
; CHECK-NEXT:    [[AFTER:%.*]] = add i64 [[BEFORE]], [[ROWS]]
; CHECK-NEXT:    store i64 [[AFTER]], i64* [[OUTER]]
; CHECK-NEXT:    [[BYTES:%.*]] = load i64, i64* [[SLOT]]
; CHECK-NEXT:    [[COUNT:%.*]] = lshr exact i64 [[BYTES]], 3
; CHECK-NEXT:    mul i64 [[COUNT]], 7
; CHECK:         store i64 0, i64* [[SLOT]]
; CHECK:         call void @__commit_tls()
