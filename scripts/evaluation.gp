# Draws the curve that "veltrap-host evaluate --curve" writes: the
# cumulative precision, recall and ham-as-spam rate after every 100 checked
# messages. Called by scripts/run.sh with curve (the CSV), picture (the PNG)
# and corpus (its name for the title) set.
set terminal pngcairo size 900,500 font "DejaVu Sans,10" noenhanced
set output picture
set datafile separator ","
set datafile columnheaders
set key at graph 0.97, graph 0.45 right
set title "veltrap.dll on ".corpus.", checked as it learns"
set xlabel "messages checked, each judged by what was learned before it"
set ylabel "precision, recall (per cent)"
set y2label "ham as spam (per cent)"
set yrange [0:100]
set y2range [0:*]
set xrange [0:*]
set autoscale xfixmax
set grid
set ytics 10 nomirror
set y2tics 1
plot curve using 1:7 axes x1y1 with lines linewidth 2 title "precision", \
     curve using 1:8 axes x1y1 with lines linewidth 2 title "recall", \
     curve using 1:9 axes x1y2 with lines linewidth 2 title "ham as spam (right-hand scale)"
