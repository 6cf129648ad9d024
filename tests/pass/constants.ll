; A block's signature constant comes from the function's mangled name and the block's index;
; for an internal function also from its unit's file name, taken relative to the source root,
; so that builds of the same sources in different directories agree. The values are pinned:
; a change of them changes every signature a host has recorded.
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<per-block;source-root=/build/tree-a>' -S %s \
; RUN:   | FileCheck %s --check-prefix=ROOT
; RUN: opt -load-pass-plugin=%plugin -passes='zun-metering<per-block;source-root=/elsewhere>' -S %s \
; RUN:   | FileCheck %s --check-prefix=ELSEWHERE
source_filename = "/build/tree-a/src/unit.cpp"

define i32 @_Z6sharedi(i32 %x) {
entry:
  %c = icmp eq i32 %x, 0
  br i1 %c, label %zero, label %other
zero:
  ret i32 %x
other:
  %y = add i32 %x, 1
  ret i32 %y
}

define internal i32 @_ZL5locali(i32 %x) {
  %y = mul i32 %x, 3
  ret i32 %y
}

@keep = global i32 (i32)* @_ZL5locali

; ROOT-LABEL: define i32 @_Z6sharedi(
; ROOT: xor i64 %{{.*}}, 3010097746924390144
; ROOT: zero:
; ROOT: xor i64 %{{.*}}, -1836127157939204605
; ROOT: other:
; ROOT: xor i64 %{{.*}}, 3517230038826457238
; ROOT-LABEL: define internal i32 @_ZL5locali(
; ROOT: xor i64 %{{.*}}, -2038934234063182122
; ELSEWHERE-LABEL: define i32 @_Z6sharedi(
; ELSEWHERE: xor i64 %{{.*}}, 3010097746924390144
; ELSEWHERE: zero:
; ELSEWHERE: xor i64 %{{.*}}, -1836127157939204605
; ELSEWHERE: other:
; ELSEWHERE: xor i64 %{{.*}}, 3517230038826457238
; ELSEWHERE-LABEL: define internal i32 @_ZL5locali(
; ELSEWHERE: xor i64 %{{.*}}, 5807729324215382176
