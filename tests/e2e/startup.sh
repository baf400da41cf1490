# The real program starts on a real display, takes typed text, and hands it out through
# the system clipboard.
source "$(dirname "$0")/lib.sh"

start_scrivlet
[ "$(main_title)" = "Untitled-Scrivlet" ] || fail "title is '$(main_title)'"

type_text $'hello world\nsecond line'
sleep 0.3
shot startup
# A keyboard selection copied with the text area's own Ctrl+C.
expect_page_text 'hello world\r\nsecond line'
echo "startup: ok"
