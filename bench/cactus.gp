# Cactus plot of a benchmark run: instances solved against CPU time, one line
# per solver. Called by run_bench.py as
#   gnuplot -e "datafile='...'; outfile='...'; fmt='png'; names='a b c'; \
#               timeout=120; ninst=273; plottitle='...'" bench/cactus.gp
# datafile holds one block per solver (in the order of names), separated by
# two blank lines, of lines "cpu_seconds solved_count".

if (!exists("fmt")) fmt = 'png'
if (!exists("plottitle")) plottitle = ''

if (fmt eq 'svg') {
    set terminal svg size 900,600 dynamic enhanced font 'sans,12'
} else {
    if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {
        set terminal pngcairo size 900,600 enhanced font 'sans,11'
    } else {
        set terminal png size 900,600
    }
}
set output outfile

set title plottitle noenhanced
set xlabel 'CPU time per instance (s, log scale)'
set ylabel sprintf('instances solved (of %d)', ninst)
set logscale x
set xrange [*:timeout * 1.2]
set yrange [0:ninst * 1.05 + 1]
set grid xtics ytics mxtics
set key left top Left box opaque noenhanced
set arrow from timeout, graph 0 to timeout, graph 1 nohead dashtype 2 lc rgb '#888888'
set label 'time limit' at timeout, graph 0.03 right offset -0.5, 0 tc rgb '#666666'

n = words(names)
plot for [i = 1:n] datafile index (i - 1) using 1:2 with steps lw 2 title word(names, i)
