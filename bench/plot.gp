# Plots of bench/run.sh.  Called with: gnuplot -e "data='DIR'; outdir='DIR'"

set terminal svg size 1000,500 dynamic noenhanced font "sans,11"

# Throughput per mode and per peer, MB/s of input, through a pipe.
set output outdir.'/bench-throughput.svg'
set title "vorn-log-fmt: MB/s of input through a pipe (corpus; peers on the same payloads)"
set style data histograms
set style fill solid 0.8 border -1
set boxwidth 0.8
set logscale y
set ylabel "MB/s (log scale)"
# Labels stay horizontal (rotated text renders differently from one SVG
# viewer to the next); the longest is split over two lines.
set xtics norotate scale 0 font ",10"
set bmargin 4
short(s) = s eq "python3 -m json.tool --json-lines" ? "python3 -m\njson.tool" : s
set grid ytics
unset key
plot data.'/throughput.dat' using 2:xtic(short(strcol(1))) linecolor rgb "#3a6ea5"

# Linearity: time against input size, and against nesting depth.
set output outdir.'/bench-linearity.svg'
unset logscale
unset style
set multiplot layout 1,2 title "Linearity (to /dev/null)"
set title "time vs corpus size"
set xlabel "input MB"
set ylabel "s"
set xtics norotate
set key top left
plot data.'/size.dat' index 0 using 1:2 with linespoints title "no option", \
     data.'/size.dat' index 1 using 1:2 with linespoints title "-p"
set title "-p: time vs output of nested arrays"
set xlabel "output MB (depth 2,000 to 32,000)"
plot data.'/depth.dat' using ($3/1e6):2 with linespoints title "-p"
unset multiplot

# The kernel next to simdjson's DOM parse: ratio of medians per input.
base(s) = s[strlen(s)-4:] eq ".json" ? s[1:strlen(s)-5] : s
label(s) = s eq "twitterescaped" ? "twitter-\nescaped" : s eq "update-center" ? "update-\ncenter" : s eq "apache_builds" ? "apache_\nbuilds" : s eq "github_events" ? "github_\nevents" : s eq "citm_catalog" ? "citm_\ncatalog" : s
if (system("test -s ".data."/json-files.dat && echo 1") eq "1") {
    set terminal svg size 1600,500 dynamic noenhanced font "sans,11"
    set output outdir.'/bench-json-files.svg'
    set title "reindent_json next to simdjson DOM parse: ratio of MB/s (above 1: faster)"
    unset logscale
    unset multiplot
    set style data histograms
    set style fill solid 0.8 border -1
    set boxwidth 0.8
    set xlabel ""
    set ylabel "ratio"
    set xtics norotate scale 0 font ",10"
    set bmargin 4
    set yrange [0:*]
    set grid ytics
    unset key
    plot data.'/json-files.dat' using 4:xtic(label(base(strcol(1)))) linecolor rgb "#3a6ea5", 1 with lines dt 2 lc rgb "#aa3333"
}
