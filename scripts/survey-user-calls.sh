#!/usr/bin/env bash
# Developer tool, not a test: how long each function and operator that user statements may call
# on PostgreSQL keeps its server session busy after the time limit, on the largest input a short
# statement can build. A call the server does not interrupt runs on after the limit (the window
# answers at the limit, the session stays busy until the call returns).
#
#   bash scripts/survey-user-calls.sh [socket-dir:port] [limit-seconds] [filter]
#
# The first argument defaults to $ZENDRIK_TEST_PG (scripts/pg-test-server.sh start DIR prints
# it), the limit to 2 seconds; a filter (a regular expression) runs only the cases whose label
# matches. Each line printed: label, seconds the statement ran, seconds the session stayed busy
# after the limit, how it ended. Cases run one at a time; a case still running after
# SURVEY_GIVE_UP seconds (default 300) is reported as such and left to end on the server.
set -uo pipefail
target=${1:-${ZENDRIK_TEST_PG:?give the server as socket-dir:port}}
limit=${2:-2}
filter=${3:-.}
give_up=${SURVEY_GIVE_UP:-300}
host=${target%:*}
port=${target##*:}
user=${SURVEY_USER:-zendrik_test}
db=${SURVEY_DB:-postgres}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sql() { psql -X -q -At -h "$host" -p "$port" -U "$user" -d "$db" "$@"; }

# Texts of about 1 GB (the server's limit), built within the limit; T is ASCII, M Chinese.
T="repeat('ab', 500000000)"
M="repeat('负荷', 170000000)"
# A text of about 100 MB, and arrays of 60 and 200 million elements cast from a text (the
# quickest way to build one: array_agg builds fewer within the limit).
T100="repeat('ab', 50000000)"
A="('{' || repeat('1,', 60000000) || '1}')::int[]"
A200="('{' || repeat('1,', 200000000) || '1}')::int[]"
# Long literal patterns: the longest the check lets one call have, and a whole statement.
P100="'%$(printf 'a%.0s' $(seq 98))b'"
P40="'%$(printf 'a%.0s' $(seq 38))b'"
# Numbers near the largest a numeric holds, and a long text of digits.
N="repeat('9', 131000)::numeric"
N2="repeat('7', 65000)::numeric"
# A base letter with k combining marks of two classes, out of canonical order.
marks() { echo "('a' || repeat(chr(769), $1) || repeat(chr(790), $1))"; }

n=0
case_() {
    local label=$1 statement=$2
    [[ $label =~ $filter ]] || return 0
    n=$((n + 1))
    local app="survey_$$_$n"
    local start end
    start=$(date +%s.%N)
    PGAPPNAME=$app timeout "$give_up" psql -X -q -At -h "$host" -p "$port" -U "$user" -d "$db" \
        -c "SET statement_timeout = '${limit}s'" -c "SET default_transaction_read_only = on" \
        -c "$statement" >/dev/null 2>"$work/err"
    local status=$?
    # The session may outlive the client (given up): wait for it as long again.
    local waited=0
    while [ "$(sql -c "select count(*) from pg_stat_activity where application_name = '$app' and state = 'active'")" != 0 ]; do
        sleep 0.2
        waited=$((waited + 1))
        [ $waited -gt $((give_up * 5)) ] && break
    done
    end=$(date +%s.%N)
    local how
    if [ $status -eq 124 ]; then
        how="given up"
    elif grep -q "statement timeout" "$work/err"; then
        how="limit"
    elif [ -s "$work/err" ]; then
        how="error: $(head -n 1 "$work/err" | sed 's/^ERROR: *//' | cut -c1-60)"
    else
        how="done"
    fi
    awk -v l="$label" -v s="$start" -v e="$end" -v lim="$limit" -v h="$how" 'BEGIN {
        t = e - s; a = t - lim; if (a < 0) a = 0;
        printf "%-44s %7.1f %7.1f  %s\n", l, t, a, h }'
}

printf "%-44s %7s %7s  %s\n" "case" "ran s" "after s" "ended"

# Arithmetic: constant time on floats; numerics up to 131,072 digits.
case_ "float functions (abs … width_bucket)" "select abs(-1e300::float8), acos(0.5), acosd(0.5), acosh(2), asin(0.5), asind(0.5), asinh(2), atan(1), atan2(1, 2), atan2d(1, 2), atand(1), atanh(0.5), cbrt(8), ceil(1.5), ceiling(1.5), cos(1), cosd(1), cosh(1), cot(1), cotd(1), degrees(1), exp(700), floor(1.5), ln(1e300::float8), log(1e300::float8), log10(1e300::float8), pi(), power(1e150::float8, 2), radians(1), random(), round(1.5::float8), sign(-1::float8), sin(1), sind(1), sinh(1), sqrt(2::float8), tan(1), tand(1), tanh(1), trunc(1.5::float8), width_bucket(5.0::float8, 0, 10, 1000000)"
case_ "numeric * (65,000 digits each)" "select ($N2 * $N2) is null"
case_ "numeric / (131,000 by 65,000 digits)" "select ($N / $N2) is null"
case_ "div, mod, % (131,000 digits)" "select div($N, $N2) is null, mod($N, $N2) is null, ($N % $N2) is null"
case_ "gcd (131,000 and 65,000 digits)" "select gcd($N, $N2 + 1) is null"
case_ "lcm (65,000 digits)" "select lcm($N2, $N2 - 1) is null"
case_ "factorial(32000)" "select factorial(32000) is null"
case_ "power, ^ (numeric)" "select power(2::numeric, 435000) is null, (2::numeric ^ 435000) is null"
case_ "power, ^ (numeric, fractional)" "select power(1.0000001::numeric, 3000000000.5) is null"
case_ "sqrt (numeric)" "select sqrt($N) is null"
case_ "ln, log, log10 (numeric)" "select ln($N) is null, log($N) is null, log10($N) is null, log($N2, $N) is null"
case_ "exp (numeric)" "select exp(200000::numeric) is null, exp(-200000::numeric) is null"
case_ "round, trunc, ceil, floor, abs, sign (numeric)" "select round($N, 16383) is null, trunc($N, -100) is null, ceil($N) is null, floor($N) is null, abs($N) is null, sign($N)"
case_ "scale, min_scale, trim_scale" "select scale($N), min_scale(('0.' || repeat('1', 16000))::numeric), trim_scale(('0.' || repeat('1', 16000))::numeric) is null"
case_ "width_bucket (60M thresholds)" "select width_bucket(5, $A)"
case_ "numeric +, -, =, <, @, ^ (float)" "select ($N + $N2) is null, ($N - $N2) is null, $N = $N2, $N < $N2, (@ -$N) is null, (2.0::float8 ^ 1000) is null"
case_ "integer &, |, #, <<, >>, ~" "select 1 & 3, 1 | 3, 1 # 3, 1 << 62, 1024 >> 3, ~ 5"

# Text: about 1 GB, ASCII and Chinese.
case_ "length, char_length (1 GB ASCII)" "select length($T), char_length($T), character_length($T)"
case_ "length (1 GB Chinese)" "select length($M)"
case_ "octet_length, bit_length (1 GB)" "select octet_length($T), bit_length($T)"
case_ "ascii, chr, to_hex" "select ascii($T), chr(20013), to_hex(9223372036854775807)"
case_ "concat, concat_ws, || (to 1 GB)" "select length(concat($T100, $T100) || concat_ws(',', $T100, $T100))"
case_ "concat (variadic, 60M elements)" "select length(concat(variadic $A))"
case_ "concat_ws (variadic, 60M elements)" "select length(concat_ws(',', variadic $A))"
case_ "format (1 GB)" "select length(format('%s', $T))"
case_ "format (variadic, 60M elements)" "select length(format(repeat('%s', 200), variadic $A))"
case_ "format (width 1e9)" "select length(format('%999999999s', 'a'))"
case_ "initcap (1 GB)" "select length(initcap($T))"
case_ "initcap (1 GB Chinese)" "select length(initcap($M))"
case_ "lower, upper (1 GB)" "select length(lower($T)), length(upper($T))"
case_ "lower, upper (1 GB Chinese)" "select length(lower($M)), length(upper($M))"
case_ "left, right, substr, substring (1 GB)" "select length(left($T, -1)), length(right($T, -1)), length(substr($T, 2)), length(substring($T from 2))"
case_ "lpad, rpad (to 1 GB)" "select length(lpad('a', 1000000000, '负荷')), length(rpad('a', 1000000000, 'xy'))"
case_ "md5 (1 GB)" "select md5($T)"
case_ "overlay (1 GB)" "select length(overlay($T placing 'x' from 2 for 3))"
case_ "quote_ident, quote_literal, quote_nullable (1 GB)" "select length(quote_ident($T)), length(quote_literal($T)), length(quote_nullable($T))"
case_ "quote_literal (60M-element array)" "select length(quote_literal($A))"
case_ "repeat (to 1 GB)" "select length(repeat('ab', 500000000))"
case_ "reverse (1 GB)" "select length(reverse($T))"
case_ "reverse (1 GB Chinese)" "select length(reverse($M))"
case_ "starts_with, ^@ (1 GB)" "select starts_with($T, 'ab'), $T ^@ 'ab'"
# normalize and is_normalized grow with the square of the marks on one letter, array_to_string
# with a whole array in one call: they are off the list; their cases show why.
case_ "normalize (k = 16,000)" "select length(normalize($(marks 16000), nfc))"
case_ "normalize (k = 32,000)" "select length(normalize($(marks 32000), nfc))"
case_ "is_normalized (k = 32,000)" "select $(marks 32000) is nfc normalized, is_normalized($(marks 32000), 'NFD')"
case_ "normalize (1 GB Chinese)" "select length(normalize($M, nfkc))"
case_ "regexp_count, regexp_like (1 GB)" "select regexp_count($T, '(a|ab)*c'), regexp_like($T, '(a|ab)*c')"
case_ "regexp_match, regexp_substr (1 GB)" "select regexp_match($T, '(a|ab)*c'), regexp_substr($T, '(a|ab)*c')"
case_ "regexp_replace (1 GB)" "select length(regexp_replace($T, 'b', 'xy', 'g'))"
# Many matches: the calls that go through every match of a text (count, the n-th, all of them)
# collect the matches in one call the server does not interrupt.
case_ "regexp_count, many matches (100 MB of a)" "select regexp_count(repeat('a', 100000000), 'a')"
case_ "regexp_count, many matches (1 GB)" "select regexp_count($T, 'a')"
case_ "regexp_substr, n-th match (100 MB of a)" "select regexp_substr(repeat('a', 100000000), 'a', 1, 99999999)"
case_ "regexp_replace 'g', many matches (100 MB of a)" "select length(regexp_replace(repeat('a', 100000000), 'a', 'b', 'g'))"
case_ "regexp_replace n-th, many matches (100 MB of a)" "select length(regexp_replace(repeat('a', 100000000), 'a', 'b', 1, 99999999))"
case_ "regexp_match, regexp_like, ~, many matches (1 GB)" "select regexp_match($T, '(b)$'), regexp_like($T, 'b$'), $T ~ 'b$'"
# One scan without many matches: the text is first converted to wide characters in one call.
for m in 20 40 80 160 240; do
    case_ "regexp_like, ~, one scan (${m} M characters)" "select regexp_like(repeat('a', ${m}000000), 'b'), repeat('a', ${m}000000) ~ '^(a+)+\$'"
    case_ "regexp_match, whole match (${m} M characters)" "select length((regexp_match(repeat('a', ${m}000000), '^(a*)\$'))[1])"
done
case_ "substring from, similar, many matches (1 GB)" "select substring($T from 'b$'), substring($T similar '%#\"b#\"' escape '#')"
case_ "~, ~*, !~, !~* (1 GB)" "select $T ~ '(a|ab)*c', $T ~* '(a|ab)*c', $T !~ '(a|ab)*c', $T !~* '(a|ab)*c'"
case_ "substring similar (1 GB)" "select substring($T similar '%#\"c#\"%' escape '#')"
case_ "=, <>, <, >, <=, >= (1 GB texts)" "select $T = $T || 'x', $T < $T || 'x', $T <> $T || 'x', $T >= $T || 'x'"
case_ "LIKE, 100-character pattern (100 MB)" "select $T100 like $P100"
case_ "LIKE, 100-character pattern (1 GB)" "select $T like $P100"
case_ "ILIKE, 100-character pattern (100 MB)" "select $T100 ilike $P100"
# The worst text for a pattern: every position matches all of it but its last character. The
# calls of one row add up (the check bounds their search texts together).
for calls in 1 2 3 6; do
    likes=$(for i in $(seq $calls); do printf ", x like %s" "$P100"; done)
    case_ "$calls LIKE calls in one row (50 MB of a)" "with t as materialized (select repeat('aa', 25000000) x) select 1${likes} from t"
done
case_ "LIKE, 100-character pattern (1 GB of a)" "select repeat('aa', 500000000) like $P100"
# What a statement may still do: its search texts come to 40 characters at most.
case_ "LIKE, 40-character pattern (1 GB of a)" "select repeat('aa', 500000000) like $P40"
likes=$(for i in $(seq 40); do printf ", x like '%%b'"; done)
case_ "40 LIKE calls of '%b' in one row (1 GB of a)" "with t as materialized (select repeat('aa', 500000000) x) select 1${likes} from t"
case_ "btrim, 40 characters (120 MB of a)" "select length(btrim(repeat('aa', 60000000), repeat('c', 39) || 'a'))"
case_ "btrim, 100 characters (1 GB of a)" "select length(btrim(repeat('aa', 500000000), repeat('c', 99) || 'a'))"
case_ "strpos, position (1 GB, 100 characters)" "select strpos($T, repeat('a', 99) || 'b'), position(repeat('a', 99) || 'b' in $T)"
case_ "replace (1 GB, 100 characters)" "select length(replace($T, repeat('a', 99) || 'b', 'x'))"
case_ "split_part (1 GB, 100 characters)" "select length(split_part($T, repeat('a', 99) || 'b', 2))"
case_ "btrim, trim (1 GB, 100 characters)" "select length(btrim($T, repeat('c', 99) || 'a')), length(trim(both repeat('c', 99) from $T))"
case_ "ltrim, rtrim (1 GB, 100 characters)" "select length(ltrim($T, repeat('c', 99) || 'a')), length(rtrim($T, repeat('c', 99) || 'b'))"

# Date and time: constant time, except what parses a format or a long text.
case_ "date and time functions" "select age(now()), clock_timestamp(), current_time, current_timestamp, date_bin('15 min', now(), now()), date_part('year', now()), date_trunc('day', now()), extract(epoch from now()), isfinite(now()), justify_days('100 days'), justify_hours('100 hours'), justify_interval('100 days'), localtime, localtimestamp, make_date(2024, 1, 1), make_interval(days => 1), make_time(1, 2, 3), make_timestamp(2024, 1, 1, 1, 1, 1), make_timestamptz(2024, 1, 1, 1, 1, 1), now(), (now(), now()) overlaps (now(), now()), statement_timestamp(), timeofday(), timezone('UTC', now()), transaction_timestamp()"
case_ "to_char (100 MB format)" "select length(to_char(now(), $T100))"
case_ "to_char numeric (1,000,000-character format)" "select length(to_char(1.5, repeat('9', 1000000)))"
case_ "to_date, to_timestamp (100 MB format)" "select to_date('2024', 'YYYY' || $T100), to_timestamp('2024', 'YYYY' || $T100)"
case_ "to_number (100 MB)" "select to_number($T100, $T100)"
case_ "interval, timestamp, date from 100 MB text" "select $T100::interval, $T100::timestamp, $T100::date"

# Conversions.
case_ "numeric from 100 MB digits" "select repeat('1', 100000000)::numeric is null"
case_ "float8 from 10,000,000 digits" "select repeat('1', 10000000)::float8"
case_ "float8 from 100 MB digits" "select ('0.' || repeat('1', 100000000))::float8"
case_ "int from long text" "select repeat('1', 100000000)::int8"
case_ "bool from long text" "select repeat(' ', 100000000)::bool"
case_ "time from long text" "select repeat('1', 100000000)::time"
case_ "varchar, bpchar (1 GB)" "select length($T::varchar(10)), length($T::bpchar), length('a'::char(10485760))"
case_ "text of a number" "select length($N::text)"
case_ "int[] from text (60M elements)" "select cardinality($A)"
case_ "int[] from text (200M elements)" "select cardinality($A200)"
case_ "text of an array (60M elements)" "select length($A::text)"
case_ "text of an array (200M elements)" "select length($A200::text)"
case_ "array as a result (60M elements)" "select $A"
case_ "array_to_string (60M elements)" "select length(array_to_string($A, ','))"
case_ "array_to_string (200M elements)" "select length(array_to_string($A200, ','))"
case_ "array =, <, || (60M elements)" "with a as materialized (select $A x) select x = x, x < x || 1, cardinality(x || x) from a"
case_ "num_nulls, num_nonnulls (variadic 60M)" "select num_nulls(variadic $A), num_nonnulls(variadic $A)"
case_ "greatest, least, coalesce, nullif" "select greatest(1, 2), least(1, 2), coalesce(null, 1), nullif(1, 2)"

# Aggregates and windows: the server checks between rows; the final step is one call.
case_ "count, sum, avg, … over 1e9 rows" "select count(*), sum(i), avg(i), min(i), max(i), stddev(i), variance(i), var_pop(i), var_samp(i), stddev_pop(i), stddev_samp(i), bit_and(i), bit_or(i), bit_xor(i), bool_and(i > 0), bool_or(i > 0), every(i > 0) from generate_series(1, 1000000000) i"
case_ "regression aggregates over 1e9 rows" "select corr(i, i), covar_pop(i, i), covar_samp(i, i), regr_avgx(i, i), regr_avgy(i, i), regr_count(i, i), regr_intercept(i, i), regr_r2(i, i), regr_slope(i, i), regr_sxx(i, i), regr_sxy(i, i), regr_syy(i, i) from generate_series(1, 1000000000) i"
case_ "array_agg, string_agg (60M rows)" "select cardinality(array_agg(i)), length(string_agg(i::text, ',')) from generate_series(1, 60000000) i"
case_ "string_agg to 1 GB" "select length(string_agg($T100, ',')) from generate_series(1, 10)"
case_ "mode, percentile_cont, percentile_disc" "select mode() within group (order by i), percentile_cont(0.5) within group (order by i), percentile_disc(0.5) within group (order by i) from generate_series(1, 100000000) i"
case_ "window functions over 1e8 rows" "select count(*) from (select row_number() over w, rank() over w, dense_rank() over w, percent_rank() over w, cume_dist() over w, ntile(10) over w, lag(i) over w, lead(i) over w, first_value(i) over w, last_value(i) over w, nth_value(i, 2) over w from generate_series(1, 100000000) i window w as (order by i)) s"
case_ "generate_series to 1e12" "select count(*) from generate_series(1, 1000000000000)"
case_ "generate_series of timestamps" "select count(*) from generate_series(now(), now() + interval '100000 years', interval '1 second')"
