#!/usr/bin/env bash
# Credential values on standard input (sizes, line ends, bytes) and
# malformed test stores, which are reported by position, never by content.
set -uo pipefail
zorv=$1
. "$(dirname "${BASH_SOURCE[0]}")/auth_fixture.sh"

# Sizes and line ends on standard input: (bytes of 'k', tail, status, message).
size_row() {
  local count=$1 tail=$2 status=$3 message=$4
  { head -c "$count" /dev/zero | tr '\0' k; printf "$tail"; } >"$scratch/in"
  local out=""
  ((status == 0)) && out="Configured DEEPSEEK_API_KEY for DeepSeek in the OS credential store."
  row_stdin=$scratch/in auth_row "$status" "$out" "$message" -- set deepseek --from-stdin
}
size_row 65536 '' 0 ""
size_row 65537 '' 2 "Credential exceeds the 64 KiB safety limit."
size_row 65536 '\r\n' 0 ""
size_row 65537 '\r\n' 2 "Credential exceeds the 64 KiB safety limit."
size_row 200000 '' 2 "Credential exceeds the 64 KiB safety limit."
size_row 8 '\n\n\n\r\n' 0 ""
size_row 8 '\nmore\n' 2 "Credential may not contain NUL or newline characters."
size_row 8 '\0k' 2 "Credential may not contain NUL or newline characters."
size_row 0 '  \t \n' 2 "Credential may not be empty."
size_row 0 '\n' 2 "Credential may not be empty."
size_row 2 '\xff\n' 5 "Could not read credential from stdin: stream did not contain valid UTF-8"
# Shorter than 8 bytes (line ends removed) is refused, blanks count.
size_row 7 '\r\n' 2 "Credential must be at least 8 bytes long."
size_row 1 '\n' 2 "Credential must be at least 8 bytes long."
size_row 6 '  ' 0 ""
# The last accepted value of those rows: six bytes and two blanks.
expect_file "$store" '{\n  "DEEPSEEK_API_KEY": "kkkkkk  "\n}\n' 600
size_row 8 '' 0 ""
expect_file "$store" '{\n  "DEEPSEEK_API_KEY": "kkkkkkkk"\n}\n' 600
# A short key written into the store by hand is refused when read, and
# can still be removed.
printf '{"OPENAI_API_KEY": "sk-1234"}\n' >"$store"
auth_row 2 "" "Credential must be at least 8 bytes long." -- status openai
auth_row 0 "Removed OpenAI credential." "" -- remove openai

# Malformed stores are reported by position only: no byte of them is shown.
bad_store_row() {
  local content=$1 message=$2
  printf "$content" >"$scratch/bad.json"
  cp "$scratch/bad.json" "$scratch/bad.before"
  auth_row 2 "" "Malformed credential test store: $message" ZORV_AGENT_TEST_CREDENTIAL_STORE="$scratch/bad.json" \
    -- status openai
  if grep -q "sk-secret" "$scratch/stderr" "$scratch/stdout"; then
    echo "a malformed store's secret was shown"
    failed=1
  fi
  printf 'sk-long-value' >"$scratch/in"
  row_stdin=$scratch/in auth_row 2 "" "Malformed credential test store: $message" \
    ZORV_AGENT_TEST_CREDENTIAL_STORE="$scratch/bad.json" -- set openai --from-stdin
  cmp -s "$scratch/bad.json" "$scratch/bad.before" || { echo "a malformed store was changed"; failed=1; }
}
bad_store_row '{"OPENAI_API_KEY": sk-secret}' "syntax error while parsing value - invalid literal at line 1 column 20"
bad_store_row '{\n  "OPENAI_API_KEY": "sk-secret\n"}' "syntax error while parsing value - invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n at line 3 column 0"
bad_store_row '{"A": "sk-secret", "B": 7}' "expected a string value at line 1 column 26"
bad_store_row '["sk-secret"]' "expected an object at line 1 column 13"
bad_store_row '{"A": "sk-secret"} x' "syntax error while parsing value - invalid literal; expected end of input at line 1 column 20"

expect_no_staging "$scratch"
exit $failed
