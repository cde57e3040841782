#!/bin/bash
# Runs every transit-kit command on the examples, the sample pictures, the
# worked campaign and the worked timings, and keeps what each one gives:
# standard output, standard error, exit code and the files it writes, in one
# folder. Run it before and after a change of the kit that must not change
# any output, and compare the two folders:
#
#     tools/kit_outputs.sh /tmp/kit-before
#     ... change the kit ...
#     tools/kit_outputs.sh /tmp/kit-after
#     diff -r /tmp/kit-before /tmp/kit-after
#
# PNG files are kept as their size and a hash of their pixels (matplotlib
# writes the date and version into them), SVG files without their date
# stamp. The program is `transit` from PATH or TRANSIT_PROGRAM.
set -u
OUT=$(realpath -m "${1:?usage: tools/kit_outputs.sh FOLDER}")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PROGRAM=${TRANSIT_PROGRAM:-$(command -v transit)}
PY=/usr/bin/python3
rm -rf "$OUT" && mkdir -p "$OUT/work" || exit 2
export PATH="$(dirname "$PROGRAM"):$PATH" MPLBACKEND=Agg SOURCE_DATE_EPOCH=0 TZ=UTC LC_ALL=C.UTF-8
cd "$OUT/work" || exit 2
cp -r "$ROOT/examples" examples
KIT=("$PY" "$ROOT/kit/transit-kit")
TROMSO="Tromso,69.649,18.956,20"
PERTH="Perth,-31.952,115.861,30"
N=0

# run NAME COMMAND...: runs in $OUT/work, keeps stdout, stderr and the code.
run() {
    local name; name=$(printf '%02d-%s' "$N" "$1"); shift; N=$((N + 1))
    "$@" >"$OUT/$name.out" 2>"$OUT/$name.err" </dev/null
    echo $? >"$OUT/$name.rc"
}

for f in examples/*.txt; do
    b=$(basename "$f" .txt)
    run "check-$b" "${KIT[@]}" check "$f"
    run "summary-$b" "${KIT[@]}" summary "$f"
    run "summary-csv-$b" "${KIT[@]}" summary --csv "$f"
done
run summary-all "${KIT[@]}" summary examples/venus-2004.txt examples/venus-2012.txt
run answers-predict "${KIT[@]}" answers --body venus --date 2012-06-06 --site "$TROMSO" --site "$PERTH" \
    --time 00:30:00 --time 01:30:00 --time 02:30:00 --time 03:30:00 --predict -o predicted.txt
run answers-measured "${KIT[@]}" answers --body venus --date 2012-06-06 --site "$TROMSO" --site "$PERTH" \
    --measured 00:30:00 0.1041 0.6093 0.1165 0.6477 --measured 01:30:00 -0.1404 0.5461 -0.1332 0.5850 \
    --measured 02:30:00 -0.3856 0.4822 -0.3834 0.5221 --measured 03:30:00 -0.6307 0.4189 -0.6349 0.4586 \
    -o measured.txt
sed 20d measured.txt >broken.txt
run check-measured "${KIT[@]}" check measured.txt
run check-broken "${KIT[@]}" check broken.txt
run summary-measured "${KIT[@]}" summary measured.txt
run summary-broken "${KIT[@]}" summary broken.txt
run plot-png "${KIT[@]}" plot --body venus --date 2012-06-06 --site "$TROMSO" --site "$PERTH" \
    --file measured.txt -o tracks.png
run plot-svg "${KIT[@]}" plot --body venus --date 2012-06-06 --site "$TROMSO" --site "$PERTH" \
    --file measured.txt -o tracks.svg
run plot-broken "${KIT[@]}" plot --body venus --date 2012-06-06 --site "$TROMSO" --site "$PERTH" \
    --file broken.txt -o broken.svg
run answers-1769 "${KIT[@]}" answers --body venus --date 1769-06-03 \
    --site "Point Venus,-17.4958,-149.4950,0" --site "Vardø,70.3705,31.1107,0" \
    --time 20:00:00 --time 22:00:00 --time 24:00:00 --predict -o venus-1769.txt
run summary-1769 "${KIT[@]}" summary venus-1769.txt
run plot-1769 "${KIT[@]}" plot --body venus --date 1769-06-03 \
    --site "Point Venus,-17.4958,-149.4950,0" --site "Vardø,70.3705,31.1107,0" -o venus-1769.svg
run predict "${KIT[@]}" predict --body venus --date 2012-06-06 --site "$TROMSO" --site "$PERTH" \
    --time 00:30:00 --time 01:30:00 --time 02:30:00 --time 03:30:00
run predict-csv "${KIT[@]}" predict --body venus --date 2012-06-05 --site "$TROMSO" --site "$PERTH" \
    --time 25:00:00 --time 25:20:00 --time 12:00:00 --csv

# The sample pictures, as the README's tour measures them.
run measure-tromso "${KIT[@]}" measure examples/pictures/tromso-1.jpg examples/pictures/tromso-2.jpg \
    examples/pictures/tromso-3.jpg examples/pictures/tromso-4.jpg --body venus --site "$TROMSO" \
    --orient track -o tromso.csv --show checks
run measure-perth "${KIT[@]}" measure examples/pictures/perth-1.jpg examples/pictures/perth-2.jpg \
    examples/pictures/perth-3.jpg examples/pictures/perth-4.jpg --body venus --site "$PERTH" \
    --orient zenith --mirror --utc-offset 8 -o perth.csv
run measure-unmirrored "${KIT[@]}" measure examples/pictures/perth-2.jpg --body venus --site "$PERTH" \
    --orient zenith --utc-offset 8 -o unmirrored.csv
run answers-positions "${KIT[@]}" answers --body venus --date 2012-06-06 --positions tromso.csv perth.csv \
    -o pictures.txt
run summary-pictures "${KIT[@]}" summary pictures.txt

# The worked campaign and the worked timings.
run make-campaign "$PY" "$ROOT/tools/make_campaign.py" -o campaign-2012
run campaign "${KIT[@]}" campaign campaign-2012/anchorage.csv campaign-2012/hobart.csv \
    campaign-2012/honolulu.csv campaign-2012/perth.csv campaign-2012/tokyo.csv campaign-2012/tromso.csv \
    --body venus --date 2012-06-06 -o campaign-2012/result
run contacts "${KIT[@]}" contacts --body venus --date 2012-06-05 --site "$TROMSO" --site "$PERTH"
run contacts-csv "${KIT[@]}" contacts --body venus --date 2012-06-05 --site "$TROMSO" --site "$PERTH" --csv
run make-timings "$PY" "$ROOT/tools/make_timings.py" --blunders -o timings-2012.csv
run timings "${KIT[@]}" timings timings-2012.csv --body venus --date 2012-06-05 -o timings-2012

# Usage errors, one line each.
run error-time "${KIT[@]}" predict --body venus --date 2012-06-06 --site "$TROMSO" --time 48:00:00
run error-clock "${KIT[@]}" measure examples/pictures/perth-1.jpg --body venus --site "$PERTH" \
    --date 2012-06-06 --time 1:0 -o x.csv
run error-site "${KIT[@]}" answers --body venus --date 2012-06-06 --site "Tromso,99,0,0" --site "$PERTH" \
    --time 01:00:00 --predict

# The written files, with what carries a date or a version taken out.
rm -rf examples
find . -type f | LC_ALL=C sort | while read -r f; do
    case "$f" in
        *.png) "$PY" -c 'import hashlib, sys; from PIL import Image
im = Image.open(sys.argv[1]); print(im.size, im.mode, hashlib.sha256(im.tobytes()).hexdigest())' "$f" >"$f.pixels"
               rm "$f" ;;
        *.svg) sed -i -e '/<dc:date>/d' -e 's/<dc:title>.*<\/dc:title>//' "$f" ;;
    esac
done
# Paths that hold the folder's own name are written as OUT.
grep -rlF "$OUT" "$OUT" | while read -r f; do sed -i "s#$OUT#OUT#g" "$f"; done
exit 0
