; Loops that hold other loops and call out nowhere are counted by a tally: the back edge carries
; nothing, each exit adds how far the induction variable went to the loop's slot, and the first
; flush past it takes the slot in. Run, the placement must charge exactly what the per-block one
; does: __commit_tls here prints both accumulators at every return (and clears them), for loop
; nests with a guard around the inner loop and row bounds read from memory (@rows), an exit out
; of both loops from inside the inner one (@early), three levels with a downward step (@cube),
; a call-free middle loop run twice between the flushes of a loop that calls (@around), and an
; inner loop that counts down without a wrap flag (@countdown).
; RUN: diff <(opt -load-pass-plugin=%plugin -passes='zun-metering<per-block>' -S %s | lli) \
; RUN:   <(opt -load-pass-plugin=%plugin -passes='zun-metering<spanning-tree>' -S %s | lli)
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<spanning-tree>' -S %s | lli \
; RUN:   | FileCheck %s --check-prefix=RAN
; RUN: opt -load=%plugin -load-pass-plugin=%plugin -passes='zun-metering<spanning-tree>' \
; RUN:   -debug-only=zun-metering -disable-output %s 2>&1 | FileCheck %s --check-prefix=LOOPS

; Ten returns that charge (rows 1, early 3, cube 2, observe 2, around 1, countdown 1), then
; main's, whose charges all went out with its calls.
; RAN-COUNT-10: {{^[1-9][0-9]* [0-9a-f]{16}$}}
; RAN-NEXT: {{^0 0{16}$}}

; LOOPS-DAG: rows: loop at %outer: holds other loops, counted by a tally at its exits
; LOOPS-DAG: early: loop at %outer: holds other loops, counted by a tally at its exits
; LOOPS-DAG: cube: loop at %l1: holds other loops, counted by a tally at its exits
; LOOPS-DAG: cube: loop at %l2: holds other loops, counted by a tally at its exits
; LOOPS-DAG: around: loop at %top: it holds another loop and calls out
; LOOPS-DAG: around: loop at %mid: holds other loops, counted by a tally at its exits
; LOOPS-DAG: countdown: loop at %down: counted

@__thread_local_fuel_used = hidden thread_local(initialexec) global i64 0
@__thread_local_runtime_signature = hidden thread_local(initialexec) global i64 0
@format = private constant [12 x i8] c"%ld %016lx\0A\00"
@values = private constant [16 x i64] [i64 3, i64 1, i64 4, i64 1, i64 5, i64 9, i64 2, i64 6,
                                       i64 5, i64 3, i64 5, i64 8, i64 9, i64 7, i64 9, i64 3]
@offsets = private constant [6 x i32] [i32 0, i32 3, i32 3, i32 7, i32 8, i32 12]

declare i32 @printf(i8*, ...)

define hidden void @__commit_tls() nounwind {
  %fuel = load i64, i64* @__thread_local_fuel_used
  %signature = load i64, i64* @__thread_local_runtime_signature
  %text = getelementptr [12 x i8], [12 x i8]* @format, i64 0, i64 0
  call i32 (i8*, ...) @printf(i8* %text, i64 %fuel, i64 %signature)
  store i64 0, i64* @__thread_local_fuel_used
  store i64 0, i64* @__thread_local_runtime_signature
  ret void
}

define i64 @rows(i32* %offsets, i64* %values, i64 %n) {
entry:
  %first = load i32, i32* %offsets
  br label %outer
outer:
  %i = phi i64 [ 0, %entry ], [ %i.next, %latch ]
  %begin = phi i32 [ %first, %entry ], [ %end, %latch ]
  %t = phi i64 [ 0, %entry ], [ %t2, %latch ]
  %i1 = add nuw i64 %i, 1
  %end.at = getelementptr inbounds i32, i32* %offsets, i64 %i1
  %end = load i32, i32* %end.at
  %nonempty = icmp ult i32 %begin, %end
  br i1 %nonempty, label %inner.pre, label %latch
inner.pre:
  %b64 = zext i32 %begin to i64
  %e64 = zext i32 %end to i64
  br label %inner
inner:
  %j = phi i64 [ %b64, %inner.pre ], [ %j.next, %inner ]
  %acc = phi i64 [ %t, %inner.pre ], [ %acc2, %inner ]
  %at = getelementptr inbounds i64, i64* %values, i64 %j
  %v = load i64, i64* %at
  %acc2 = add i64 %acc, %v
  %j.next = add nuw i64 %j, 1
  %more = icmp ult i64 %j.next, %e64
  br i1 %more, label %inner, label %latch
latch:
  %t2 = phi i64 [ %t, %outer ], [ %acc2, %inner ]
  %i.next = add nuw i64 %i, 1
  %again = icmp ult i64 %i.next, %n
  br i1 %again, label %outer, label %done
done:
  ret i64 %t2
}

define i64 @early(i64* %values, i64 %n, i64 %m, i64 %limit) {
entry:
  br label %outer
outer:
  %i = phi i64 [ 0, %entry ], [ %i.next, %outer.latch ]
  %t = phi i64 [ 0, %entry ], [ %acc2, %outer.latch ]
  br label %inner
inner:
  %j = phi i64 [ 0, %outer ], [ %j.next, %inner.latch ]
  %acc = phi i64 [ %t, %outer ], [ %acc2, %inner.latch ]
  %at = getelementptr inbounds i64, i64* %values, i64 %j
  %v = load i64, i64* %at
  %acc2 = add i64 %acc, %v
  %over = icmp ugt i64 %acc2, %limit
  br i1 %over, label %found, label %inner.latch
inner.latch:
  %j.next = add nuw i64 %j, 1
  %more = icmp ult i64 %j.next, %m
  br i1 %more, label %inner, label %outer.latch
outer.latch:
  %i.next = add nuw i64 %i, 1
  %again = icmp ult i64 %i.next, %n
  br i1 %again, label %outer, label %done
found:
  %row = mul i64 %i, 1000
  %where = add i64 %row, %j
  ret i64 %where
done:
  ret i64 %acc2
}

define i64 @cube(i64* %values, i64 %a, i64 %b, i64 %c) {
entry:
  br label %l1
l1:
  %x = phi i64 [ %a, %entry ], [ %x.next, %l1.latch ]
  %t = phi i64 [ 0, %entry ], [ %t3, %l1.latch ]
  br label %l2
l2:
  %y = phi i64 [ 0, %l1 ], [ %y.next, %l2.latch ]
  %t1 = phi i64 [ %t, %l1 ], [ %t2, %l2.latch ]
  %len = urem i64 %y, %c
  %empty = icmp eq i64 %len, 0
  br i1 %empty, label %l2.latch, label %l3
l3:
  %z = phi i64 [ 0, %l2 ], [ %z.next, %l3 ]
  %acc = phi i64 [ %t1, %l2 ], [ %acc2, %l3 ]
  %at = getelementptr inbounds i64, i64* %values, i64 %z
  %v = load i64, i64* %at
  %w = mul i64 %v, %x
  %acc2 = add i64 %acc, %w
  %z.next = add nuw i64 %z, 1
  %more = icmp ult i64 %z.next, %len
  br i1 %more, label %l3, label %l2.latch
l2.latch:
  %t2 = phi i64 [ %t1, %l2 ], [ %acc2, %l3 ]
  %y.next = add nuw i64 %y, 1
  %again2 = icmp ult i64 %y.next, %b
  br i1 %again2, label %l2, label %l1.latch
l1.latch:
  %t3 = phi i64 [ %t2, %l2.latch ]
  %x.next = add nsw i64 %x, -1
  %again1 = icmp sgt i64 %x.next, 0
  br i1 %again1, label %l1, label %done
done:
  ret i64 %t3
}

define void @observe(i64 %value) {
  %odd = and i64 %value, 1
  %is.odd = icmp ne i64 %odd, 0
  br i1 %is.odd, label %odd.value, label %even.value
odd.value:
  ret void
even.value:
  ret void
}

define i64 @around(i64* %values, i64 %r, i64 %n, i64 %m) {
entry:
  br label %top
top:
  %k = phi i64 [ 0, %entry ], [ %k.next, %top.next ]
  %s = phi i64 [ 0, %entry ], [ %s2, %top.next ]
  br label %mid
mid:
  %i = phi i64 [ 0, %top ], [ %i.next, %mid.latch ]
  %t = phi i64 [ %s, %top ], [ %acc2, %mid.latch ]
  br label %in
in:
  %j = phi i64 [ 0, %mid ], [ %j.next, %in ]
  %acc = phi i64 [ %t, %mid ], [ %acc2, %in ]
  %q = add i64 %j, %k
  %at = getelementptr inbounds i64, i64* %values, i64 %q
  %v = load i64, i64* %at
  %acc2 = add i64 %acc, %v
  %j.next = add nuw i64 %j, 1
  %more = icmp ult i64 %j.next, %m
  br i1 %more, label %in, label %mid.latch
mid.latch:
  %i.next = add nuw i64 %i, 1
  %again = icmp ult i64 %i.next, %n
  br i1 %again, label %mid, label %top.latch
top.latch:
  %s2 = phi i64 [ %acc2, %mid.latch ]
  %low = and i64 %k, 1
  %is.odd = icmp ne i64 %low, 0
  br i1 %is.odd, label %call, label %top.next
call:
  call void @observe(i64 %s2)
  br label %top.next
top.next:
  %k.next = add nuw i64 %k, 1
  %again.top = icmp ult i64 %k.next, %r
  br i1 %again.top, label %top, label %done
done:
  ret i64 %s2
}

; The inner loop counts down by an add of -1 that carries no wrap flag: a 64-bit induction
; variable stepping by 1 counts all the same (its distance is the back edges modulo 2^64).
define i64 @countdown(i64* %values, i64 %rows, i64 %n) {
entry:
  br label %outer
outer:
  %r = phi i64 [ 0, %entry ], [ %r.next, %outer.latch ]
  %t = phi i64 [ 0, %entry ], [ %acc2, %outer.latch ]
  br label %down
down:
  %i = phi i64 [ %n, %outer ], [ %i.next, %down ]
  %acc = phi i64 [ %t, %outer ], [ %acc2, %down ]
  %i.next = add i64 %i, -1
  %at = getelementptr inbounds i64, i64* %values, i64 %i.next
  %v = load i64, i64* %at
  %acc2 = add i64 %acc, %v
  %more = icmp ne i64 %i.next, 0
  br i1 %more, label %down, label %outer.latch
outer.latch:
  %r.next = add nuw i64 %r, 1
  %again = icmp ult i64 %r.next, %rows
  br i1 %again, label %outer, label %done
done:
  ret i64 %acc2
}

define i32 @main() {
  %values = getelementptr [16 x i64], [16 x i64]* @values, i64 0, i64 0
  %offsets = getelementptr [6 x i32], [6 x i32]* @offsets, i64 0, i64 0
  %rows = call i64 @rows(i32* %offsets, i64* %values, i64 5)
  %found = call i64 @early(i64* %values, i64 4, i64 16, i64 100)
  %inner.first = call i64 @early(i64* %values, i64 4, i64 16, i64 1)
  %none = call i64 @early(i64* %values, i64 3, i64 5, i64 1000000)
  %cube = call i64 @cube(i64* %values, i64 3, i64 5, i64 4)
  %one = call i64 @cube(i64* %values, i64 1, i64 1, i64 1)
  %around = call i64 @around(i64* %values, i64 4, i64 3, i64 5)
  %sum1 = add i64 %rows, %found
  %sum2 = add i64 %sum1, %inner.first
  %sum3 = add i64 %sum2, %none
  %sum4 = add i64 %sum3, %cube
  %sum5 = add i64 %sum4, %one
  %sum6 = add i64 %sum5, %around
  %down = call i64 @countdown(i64* %values, i64 3, i64 16)
  %sum7 = add i64 %sum6, %down
  %low = trunc i64 %sum7 to i32
  %result = and i32 %low, 0
  ret i32 %result
}
