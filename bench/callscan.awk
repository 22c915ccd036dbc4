# The benchmark's awk peer of callscan: CALLERS (64-byte records, read in
# one piece) to the same CALR-TOS records on standard output.
#     mawk -f callscan.awk A/CALLERS > CALR-TOS
BEGIN { RS = "\001" }
{
    n = int((length($0) + 32) / 64)
    carried = substr($0, 1, 64)
    out = 0
    for (r = 2; r <= n; r++) {
        line = substr($0, (r - 1) * 64 + 1, 64)
        k = index(line, " on at")
        if (k > 0 && !(k == 6 && substr(line, 1, 5) == "SYSOP") && k <= 34) {
            printf "%-33s%s  %s  %s\r\n", substr(line, 1, k - 1), substr(line, k + 7, 8), \
                substr(line, k + 17, 8), substr(carried, 56, 9)
            out++
        }
        carried = line
    }
    # CALR-TOS grows in 128-byte blocks: an odd record count leaves a
    # record of zero bytes after the last.
    if (out % 2 == 1)
        for (b = 0; b < 64; b++)
            printf "%c", 0
}
