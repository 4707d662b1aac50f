#!/bin/bash
# Instructions of one iteration of each benchmark of a program that takes --iterations=N (the
# time on a shared machine is noisy; instruction counts are not): two callgrind runs of the
# benchmark alone, 200 and 400 iterations, and the difference over 200.
# usage: bench/instructions.sh PROGRAM BENCHMARK-NAME...
set -e
program=$1; shift
for name in "$@"; do
  counts=()
  for n in 200 400; do
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" --iterations=$n \
      --benchmark_filter="^${name}(/iterations:[0-9]+)?\$" >/dev/null 2>"$out"
    counts+=($(grep -o 'Collected : [0-9]*' "$out" | grep -o '[0-9]*$'))
    rm -f "$out"
  done
  echo "$name $(( (counts[1] - counts[0]) / 200 )) instructions per iteration"
done
