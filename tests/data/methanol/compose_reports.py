#!/usr/bin/env python3
"""Composes the expected methanol reports from the report's field formats.

The tables are the ones the report test fills (same formulas, same doubles);
each line is built here with Python's %-formatting, independently of the
formatter the server uses. Run from this directory to rewrite the two files.
"""


def F(v, w, d):
    s = "%*.*f" % (w, d, v)
    return "*" * w if len(s) > w else s


def E(v, w, d):
    m, x = ("%.*e" % (d - 1, v)).split("e")
    sign = "-" if m.startswith("-") else ""
    digits = m.lstrip("-").replace(".", "")
    s = "%s0.%sE%+03d" % (sign, digits, int(x) + 1)
    return "*" * w if len(s) > w else s.rjust(w)


def tables():
    streams = {}
    for r in range(1, 26):
        row = [50.0 + r * 1.25, 30.0 + r * 9.5, -(r * 123456.7), 1000.0 * r + 0.3]
        row += [0.01 * (c + r % 3) for c in range(1, 8)]
        streams[r] = row
    profile = {}
    for j in range(1, 11):
        z = (j - 1) * 0.75
        row = [z, 80.0 - j * 0.13, 220.0 + j * 2.5]
        row += [0.02 * c + j * 0.001 for c in range(1, 6)]
        row += [1.0 - j * 0.01, 215.0 + j * 1.5, 225.0 + j * 2.25]
        profile[j] = row
    results = {11: 1e8, 31: 12345.67, 32: 2.5e6, 41: 1234.5, 42: 987654.32, 61: 240.27, 62: 55.5}
    return streams, profile, results


def report(meoh):
    streams, profile, results = tables()
    out = ["", "", "NY ITERASJON  " + "%3d" % 7, "Prosess",
           "Strøm  Trykk   Temp.    Entalpi     Molstrøm  Molbrøk",
           " nr    [bar]    [C]                 [kmol/h]  CO     " + "  CO2      H2       H2O      MeOH     CH4      Ar"]
    for r in range(1, 26 if meoh else 13):
        v = streams[r]
        line = " " + "%2d" % r + "  " + F(v[0], 7, 2) + "  " + F(v[1], 7, 2) + "  " + E(v[2], 11, 4) + F(v[3], 9, 1)
        line += "".join("  " + F(x, 7, 4) for x in v[4:])
        out.append(line)
    head = "aksiell  Trykk   Temp.    Molbrøk                                       Aktivitet"
    out += ["", "Reaktor", head + ("    Tvegg  Tsentrum" if meoh else ""),
            "pos.[m]  [bar]    [C]     CO       CO2      H2       H2O" + "      MeOH"]
    for j in range(1, 11):
        v = profile[j]
        line = F(v[0], 5, 2) + "  " + F(v[1], 7, 2) + "  " + F(v[2], 7, 2)
        line += "".join("  " + F(x, 7, 4) for x in v[3:9])
        if meoh:
            line += "".join("  " + F(x, 7, 2) for x in v[9:11])
        out.append(line)
    if meoh:
        labels = [("Entalpi primref [kJ/h]        ", 11), ("Energiforbruk kompressor (kW) ", 31),
                  ("Kostnad kompressor (NOK)      ", 32), ("Energiforbruk kompressor (kW) ", 41),
                  ("Kostnad kompressor (NOK)      ", 42), ("Kjølevann temperatur [C]      ", 61),
                  ("Damp fra reaktor (ton/h)      ", 62)]
        for label, pos in labels:
            out += ["", label + F(results[pos], 7, 2)]
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    with open("loop_report.txt", "w", encoding="utf-8") as f:
        f.write(report(False))
    with open("meoh_report.txt", "w", encoding="utf-8") as f:
        f.write(report(True))
