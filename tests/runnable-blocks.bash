# The blocks of a Markdown document that it marks as commands to run as they stand: a fenced
# block (```sh, ```bash or ```) right after a line "<!-- runnable -->". Sourced by the checks.

# The number of runnable markers in document $1.
runnable_markers() { grep -c '^<!-- runnable -->$' "$1" || true; }

# Block $2 (from 1) of document $1, without its fences; fails when there is no such block.
runnable_block() {
    awk -v want="$2" '
        marked && /^```(sh|bash)?$/ { n++; on = (n == want); marked = 0; next }
        on && /^```$/ { found = 1; exit }
        on { print; next }
        { marked = ($0 == "<!-- runnable -->") }
        END { exit !found }' "$1"
}
