# Passes the case's output through, then reads its document back:
#   bash readback.sh PDF TEXT
# prints the document information, whether TEXT is on a page, and whether
# the trailer's ID holds the digest that the case wrote to input_sha256.txt
# twice.
cat
pdf=$1
pdfinfo "$pdf" | grep -E '^(Title|Creator|Producer|Pages|Page size):'
if pdftotext "$pdf" - | grep -qF "$2"; then echo "text found: $2"; else echo "text missing: $2"; fi
sha=$(cat input_sha256.txt)
if grep -aqE "/ID *\[ *\($sha\) *\($sha\) *\]" "$pdf"; then echo "ID holds input_sha256 twice"; else echo "ID differs"; fi
