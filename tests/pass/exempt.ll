; The runtime's own functions and the atomic-operation routines are never metered.
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<per-block>' -S %s | FileCheck %s
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<spanning-tree>' -S %s \
; RUN:   | FileCheck %s --check-prefix=TREE

@__thread_local_fuel_used = hidden thread_local(initialexec) global i64 0

define hidden void @__commit_tls() {
  %v = load i64, i64* @__thread_local_fuel_used
  %z = icmp eq i64 %v, 0
  br i1 %z, label %done, label %charge
charge:
  call void @__check_fuel(i64 %v)
  br label %done
done:
  ret void
}

define hidden void @__check_fuel(i64 %amount) {
  ret void
}

define i64 @__atomic_fetch_add_8(i64* %p, i64 %v, i32 %order) {
  %old = atomicrmw add i64* %p, i64 %v monotonic
  ret i64 %old
}

; CHECK-LABEL: define hidden void @__commit_tls() {
; CHECK-NEXT: %v = load i64, i64* @__thread_local_fuel_used
; CHECK-NEXT: %z = icmp
; CHECK-NOT: @__thread_local_runtime_signature
; CHECK-NOT: call void @__commit_tls
; CHECK: ret void
; CHECK-LABEL: define hidden void @__check_fuel(
; CHECK-NEXT: ret void
; CHECK-LABEL: define i64 @__atomic_fetch_add_8(
; CHECK-NEXT: %old = atomicrmw
; CHECK-NEXT: ret i64 %old
; TREE-LABEL: define hidden void @__commit_tls() {
; TREE-NOT: @__thread_local_runtime_signature
; TREE-LABEL: define i64 @__atomic_fetch_add_8(
; TREE-NEXT: %old = atomicrmw
; TREE-NEXT: ret i64 %old
