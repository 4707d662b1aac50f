#!/bin/bash
# Instructions of one iteration of a benchmark of a program that takes --iterations=N (the time
# on a shared machine is noisy; instruction counts are not): two callgrind runs of the benchmark
# alone, 200 and 400 iterations (or FROM and TO in the environment), and the difference over
# their difference, so that the set-up cancels out.
# NAME:FUNCTION counts only what runs inside FUNCTION (callgrind's --toggle-collect), e.g.
# "BM_StageFrame/1:b2World::Step*" for the Box2D step within the stage's own frames.
# usage: bench/instructions.sh PROGRAM NAME[:FUNCTION]...
set -e
program=$1; shift
for wanted in "$@"; do
  name=${wanted%%:*}
  collect=()
  [[ $wanted == *:* ]] && collect=(--collect-atstart=no "--toggle-collect=${wanted#*:}")
  counts=()
  from=${FROM:-200} to=${TO:-400}
  for n in $from $to; do
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "${collect[@]}" "$program" --iterations=$n \
      --benchmark_filter="^${name}(/iterations:[0-9]+)?\$" >/dev/null 2>"$out"
    counts+=($(grep -o 'Collected : [0-9]*' "$out" | grep -o '[0-9]*$'))
    rm -f "$out"
  done
  echo "$wanted $(( (counts[1] - counts[0]) / (to - from) )) instructions per iteration"
done
