; A metered function writes the accumulators and may end the process, so the memory-effect
; attributes go from it and from the calls of it; so they do from a declaration that may be
; metered code of another unit. Library functions the target knows and intrinsics keep theirs.
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<spanning-tree>' -S %s | FileCheck %s

define i32 @pure(i32 %x) #0 {
  %y = mul i32 %x, %x
  ret i32 %y
}

declare i32 @elsewhere(i32) #1
declare double @sqrt(double) #0

define double @caller(i32 %x, double %d) {
  %a = call i32 @pure(i32 %x) #0
  %b = call i32 @elsewhere(i32 %a) #1
  %c = call double @sqrt(double %d) #0
  %e = sitofp i32 %b to double
  %f = fadd double %c, %e
  ret double %f
}

attributes #0 = { nounwind readnone speculatable willreturn }
attributes #1 = { nounwind readonly argmemonly }

; CHECK: define i32 @pure(i32 %x) #[[PURE:[0-9]+]]
; CHECK: declare i32 @elsewhere(i32) #[[ELSEWHERE:[0-9]+]]
; CHECK: declare double @sqrt(double) #[[KEPT:[0-9]+]]
; CHECK: define double @caller(
; CHECK: %a = call i32 @pure(i32 %x) #[[PURE]]
; CHECK: %b = call i32 @elsewhere(i32 %a) #[[ELSEWHERE]]
; CHECK: %c = call double @sqrt(double %d) #[[KEPT]]
; CHECK-DAG: attributes #[[PURE]] = { nounwind willreturn }
; CHECK-DAG: attributes #[[ELSEWHERE]] = { nounwind }
; CHECK-DAG: attributes #[[KEPT]] = { nounwind readnone speculatable willreturn }
