; What the pass tells about its work: -stats prints its counters (also under an LLVM built
; without statistics), and -debug-only=zun-metering (the plug-in loaded with -load, so that the
; option is known when the command line is parsed) says for every loop whether it is counted,
; and why not, and which edges are tallied.
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<spanning-tree>' -stats \
; RUN:   -disable-output %s 2>&1 | FileCheck %s --check-prefix=STATS
; RUN: opt -load=%plugin -load-pass-plugin=%plugin -passes='zun-metering<spanning-tree>' \
; RUN:   -debug-only=zun-metering -disable-output %s 2>&1 | FileCheck %s --check-prefix=DEBUG
; RUN: opt -load=%plugin -load-pass-plugin=%plugin -passes='zun-metering<spanning-tree>' \
; RUN:   -disable-output %s 2>&1 | FileCheck %s --check-prefix=QUIET --allow-empty

; STATS: Statistics Collected
; STATS-DAG: 10 zun-metering - Blocks that charge fuel
; STATS-DAG: 1 zun-metering - Counted loops (updated by their induction variable)
; STATS-DAG: 1 zun-metering - Functions metered
; STATS-DAG: 1 zun-metering - Counted loops tallied in a stack slot
; STATS-DAG: 1 zun-metering - Loops holding loops, counted by a tally at their exits
; STATS-DAG: 2 zun-metering - Chords tallied in a stack slot
; STATS-DAG: 1 zun-metering - Edges split for a block of their own

; DEBUG:      zun-metering: walk: 10 blocks
; DEBUG-NEXT: zun-metering: walk: loop at %outer: an exit shared with other blocks gets its own
; DEBUG-NEXT: zun-metering: walk: loop at %outer: holds other loops, counted by a tally at its exits
; DEBUG-NEXT: zun-metering: walk: loop at %inner: counted
; DEBUG-NEXT: zun-metering: walk: loop at %paths: it has more than one path and no call
; DEBUG-NEXT: zun-metering: walk: loop at %halving: its header has no induction variable of constant step that does not wrap
; DEBUG-NEXT: zun-metering: walk: tallied loop %inner -> %inner
; DEBUG-NEXT: zun-metering: walk: tallied outer loop %outer.end -> %outer
; DEBUG-NEXT: zun-metering: walk: tallied chord %odd -> %latch
; DEBUG-NEXT: zun-metering: walk: tallied chord %even -> %latch

; QUIET-NOT: zun-metering

define i64 @walk(i64* %p, i64 %n, i64 %m) {
entry:
  br label %outer
outer:
  %i = phi i64 [ 0, %entry ], [ %i.next, %outer.end ]
  br label %inner
inner:
  %j = phi i64 [ 0, %outer ], [ %j.next, %inner ]
  %j.next = add nuw i64 %j, 1
  %more = icmp ult i64 %j.next, %m
  br i1 %more, label %inner, label %outer.end
outer.end:
  %i.next = add nuw i64 %i, 1
  %again = icmp ult i64 %i.next, %n
  br i1 %again, label %outer, label %paths
paths:
  %k = phi i64 [ 0, %outer.end ], [ %k.next, %latch ]
  %low = and i64 %k, 1
  %is.odd = icmp ne i64 %low, 0
  br i1 %is.odd, label %odd, label %even
odd:
  store i64 %k, i64* %p
  br label %latch
even:
  br label %latch
latch:
  %k.next = add nuw i64 %k, 1
  %continue = icmp ult i64 %k.next, %n
  br i1 %continue, label %paths, label %halving
halving:
  %h = phi i64 [ %n, %latch ], [ %h.next, %halving ]
  %h.next = lshr i64 %h, 1
  %nonzero = icmp ne i64 %h.next, 0
  br i1 %nonzero, label %halving, label %done
done:
  ret i64 %h
}
