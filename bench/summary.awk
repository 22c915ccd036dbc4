# The benchmark's awk peer of usersum's figures: the users of USERS
# (128-byte records) keyed by second and first word, the calls of CALR-TOS
# (64-byte records) counted against them, and the period, the member and
# non-member calls and hours and the distinct non-members, printed as
#     PERIOD FROM THRU MEMBERS CALLS HOURS NONMEMBERS CALLS HOURS NAMES N
#     mawk -f summary.awk A/USERS B/CALR-TOS
BEGIN { RS = "\001" }
FNR == 1 && NR == 1 {
    users = $0
    n = int((length(users) + 64) / 128)
    for (r = 1; r <= n; r++) {
        name = substr(users, (r - 1) * 128 + 1, 31)
        p = index(name, " ")
        if (p == 0 || index(name, "NEWUSER") > 0)
            continue
        if (substr(name, 1, 1) == " ")
            break
        rest = substr(name, p + 1)
        q = index(rest, " ")
        second = q > 0 ? substr(rest, 1, q - 1) : rest
        key[second " " substr(name, 1, p)] = 1
    }
    next
}
{
    calls = $0
    n = int((length(calls) + 32) / 64)
    for (r = 1; r <= n; r++) {
        rec = substr(calls, (r - 1) * 64 + 1, 64)
        if (substr(rec, 1, 1) < "A")
            break
        d = substr(rec, 34, 8)
        if (from == "") {
            from = thru = d
        } else {
            if (substr(d, 1, 5) > substr(thru, 1, 5)) thru = d
            if (substr(d, 7, 2) > substr(thru, 7, 2)) thru = d
        }
        seconds = 3600 * substr(rec, 54, 2) + 60 * substr(rec, 56, 4) + substr(rec, 60, 3)
        if (seconds <= 0)
            continue
        name = substr(rec, 1, 33)
        p = index(name, " ")
        rest = substr(name, p + 1)
        q = index(rest, " ")
        if (p == 0 || q == 0)
            continue
        k = substr(rest, 1, q - 1) " " substr(name, 1, p)
        if (k in key) {
            memberCalls++
            memberSeconds += seconds
        } else {
            otherCalls++
            otherSeconds += seconds
            if (!(k in seen)) {
                seen[k] = 1
                names++
            }
        }
    }
}
END {
    printf "PERIOD %s %s MEMBERS %d %.1f NONMEMBERS %d %.1f NAMES %d\n", from, thru, memberCalls, \
        memberSeconds / 3600, otherCalls, otherSeconds / 3600, (names > 999 ? 999 : names)
}
