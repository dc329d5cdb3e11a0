#!/bin/sh
# Runs a command and checks what it did.
# usage: cli_check.sh CODE STDOUT STDERR_PART COMMAND [ARGS...]
#   CODE         the exit code expected
#   STDOUT       the whole standard output expected (without the final newline); "" to skip the check
#   STDERR_PART  text standard error must contain; "" to require an empty standard error on success
expected_code=$1 expected_out=$2 expected_err=$3
shift 3
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
"$@" >"$dir/out" 2>"$dir/err"
code=$?
status=0
if [ "$code" -ne "$expected_code" ]; then
  echo "exit code $code, expected $expected_code"; status=1
fi
if [ -n "$expected_out" ] && [ "$(cat "$dir/out")" != "$expected_out" ]; then
  echo "standard output differs:"; cat "$dir/out"; echo "expected:"; echo "$expected_out"; status=1
fi
if [ "$expected_code" -ne 0 ] && [ -s "$dir/out" ]; then
  echo "standard output should be empty on failure:"; cat "$dir/out"; status=1
fi
if [ -n "$expected_err" ]; then
  if ! grep -qF -- "$expected_err" "$dir/err"; then
    echo "standard error lacks: $expected_err"; cat "$dir/err"; status=1
  fi
elif [ "$expected_code" -eq 0 ] && [ -s "$dir/err" ]; then
  echo "standard error should be empty:"; cat "$dir/err"; status=1
fi
exit $status
