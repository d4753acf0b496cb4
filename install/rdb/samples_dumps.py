# The initial contents of the drawing tasks: a small plant of four process
# units on two sites, drawn as four P&ID sheets and two flow-diagram sheets.
# make_samples.py writes them as the schema dumps archret/PID and archret/PFD.
#
# Every row carries its site in the top bits of its unique number (site 1:
# bit 30), and every reference column holds the unique number of the row it
# points at, so that the dump loader can renumber both for the target project.

import calendar

SITE_BIT = 1 << 30

SITES = [
    {"en": "North works, Hamburg", "de": "Werk Nord, Hamburg", "node": "hh-eng01", "path": "/projects/p4711/pid/"},
    {"en": "Engineering centre, Essen", "de": "Ingenieurzentrum, Essen", "node": "es-eng02", "path": "/projects/p4711/pid/"},
]

# One process unit per P&ID sheet: feed pumps, a preheater, a separator and a
# column, with the usual flow, temperature, level and pressure loops.
UNITS = [
    {"site": 0, "area": "100", "title": ("Feed preheating and flash", "Vorwaermung und Entspannung"), "pfd": 0},
    {"site": 0, "area": "110", "title": ("Solvent recovery", "Loesemittelrueckgewinnung"), "pfd": 0},
    {"site": 1, "area": "200", "title": ("Crude feed section", "Rohstoffzulauf"), "pfd": 1},
    {"site": 1, "area": "210", "title": ("Product rundown", "Produktabgabe"), "pfd": 1},
]

PFD_SHEETS = [
    {"site": 0, "no": "PFD-100-001", "title": ("Process flow diagram units 100/110", "Verfahrensfliessbild Anlagen 100/110")},
    {"site": 1, "no": "PFD-200-001", "title": ("Process flow diagram units 200/210", "Verfahrensfliessbild Anlagen 200/210")},
]

# Equipment of a unit: (tag suffix, type code, description, service, design
# pressure, design temperature, operating pressure, operating temperature,
# nozzles as (mark, size code, service)).
EQUIPMENT = [
    ("01A", 2, ("Feed pump", "Zulaufpumpe"), ("Feed to preheater", "Zulauf Vorwaermer"), 16.0, 120.0, 9.5, 45.0,
     [("N1", 9, ("Suction", "Saugseite")), ("N2", 8, ("Discharge", "Druckseite"))]),
    ("01B", 2, ("Feed pump (spare)", "Zulaufpumpe (Reserve)"), ("Feed to preheater", "Zulauf Vorwaermer"), 16.0, 120.0, 9.5, 45.0,
     [("N1", 9, ("Suction", "Saugseite")), ("N2", 8, ("Discharge", "Druckseite"))]),
    ("02", 9, ("Feed preheater", "Zulaufvorwaermer"), ("Shell: cooling water", "Mantel: Kuehlwasser"), 10.0, 180.0, 8.0, 140.0,
     [("N1", 9, ("Tube inlet", "Rohreintritt")), ("N2", 9, ("Tube outlet", "Rohraustritt")),
      ("N3", 10, ("Shell inlet", "Manteleintritt")), ("N4", 10, ("Shell outlet", "Mantelaustritt"))]),
    ("03", 13, ("Flash drum", "Entspannungsbehaelter"), ("Vapour/liquid separation", "Gas/Fluessig-Trennung"), 6.0, 160.0, 2.5, 135.0,
     [("N1", 9, ("Inlet", "Eintritt")), ("N2", 11, ("Vapour outlet", "Gasaustritt")),
      ("N3", 8, ("Liquid outlet", "Fluessigkeitsaustritt")), ("N4", 7, ("Safety valve", "Sicherheitsventil"))]),
    ("04", 7, ("Stripping column", "Abtriebskolonne"), ("Light ends removal", "Abtrennung Leichtsieder"), 4.0, 180.0, 1.8, 150.0,
     [("N1", 8, ("Feed", "Zulauf")), ("N2", 12, ("Overhead vapour", "Brueden")), ("N3", 9, ("Bottoms", "Sumpf"))]),
]

# Pipe runs of a unit: (sequence, fluid code, size code, class code, from
# (equipment index, nozzle index) or None, to likewise, from text, to text,
# design pressure, design temperature, insulation code, tracing code).
LINES = [
    (1, 3, 9, 1, None, (0, 0), ("Battery limit", "Anlagengrenze"), ("P-x01A", "P-x01A"), 10.0, 120.0, 1, 1),
    (2, 3, 9, 1, None, (1, 0), ("Battery limit", "Anlagengrenze"), ("P-x01B", "P-x01B"), 10.0, 120.0, 1, 1),
    (3, 3, 8, 2, (0, 1), (2, 0), ("P-x01A", "P-x01A"), ("E-x02", "E-x02"), 16.0, 120.0, 1, 1),
    (4, 3, 8, 2, (1, 1), (2, 0), ("P-x01B", "P-x01B"), ("E-x02", "E-x02"), 16.0, 120.0, 1, 1),
    (5, 3, 9, 2, (2, 1), (3, 0), ("E-x02", "E-x02"), ("V-x03", "V-x03"), 16.0, 180.0, 2, 1),
    (6, 2, 11, 1, (3, 1), (4, 1), ("V-x03", "V-x03"), ("T-x04", "T-x04"), 6.0, 160.0, 2, 1),
    (7, 3, 8, 1, (3, 2), (4, 0), ("V-x03", "V-x03"), ("T-x04", "T-x04"), 6.0, 160.0, 2, 2),
    (8, 4, 10, 9, None, (2, 2), ("Cooling water header", "Kuehlwasserverteiler"), ("E-x02", "E-x02"), 6.0, 40.0, 7, 1),
    (9, 5, 10, 9, (2, 3), None, ("E-x02", "E-x02"), ("Cooling water return", "Kuehlwasserruecklauf"), 6.0, 60.0, 7, 1),
    (10, 3, 9, 1, (4, 2), None, ("T-x04", "T-x04"), ("Product tank farm", "Tanklager Produkt"), 6.0, 180.0, 3, 1),
]

# Instruments: (function letters, type code, location code, variable code,
# line index or None, range low, high, unit, set point, description).
INSTRUMENTS = [
    ("FT", 1, 1, 1, 2, 0.0, 40.0, "m3/h", None, ("Feed flow", "Zulaufmenge")),
    ("FIC", 3, 4, 1, None, 0.0, 40.0, "m3/h", 25.0, ("Feed flow control", "Zulaufmengenregelung")),
    ("TT", 1, 1, 4, 4, 0.0, 200.0, "degC", None, ("Preheater outlet temperature", "Temperatur nach Vorwaermer")),
    ("TIC", 3, 4, 4, None, 0.0, 200.0, "degC", 135.0, ("Preheater temperature control", "Temperaturregelung Vorwaermer")),
    ("LT", 1, 1, 2, None, 0.0, 100.0, "%", None, ("Flash drum level", "Fuellstand Entspannungsbehaelter")),
    ("LIC", 3, 4, 2, None, 0.0, 100.0, "%", 50.0, ("Flash drum level control", "Fuellstandsregelung Behaelter")),
    ("PI", 10, 1, 3, 2, 0.0, 25.0, "bar", None, ("Pump discharge pressure", "Pumpendruck")),
    ("PT", 1, 1, 3, 5, 0.0, 6.0, "bar", None, ("Flash drum pressure", "Druck Entspannungsbehaelter")),
]

# Valves: (tag stem, tag number, type code, operator code, fail code, line
# index or None, size code, class code, controller index or None, normal
# position, set pressure).  A control valve carries the number of its loop.
VALVES = [
    ("FV", 2, 9, 4, 2, 2, 8, 2, 1, "NO", None),
    ("TV", 4, 9, 4, 1, 8, 10, 9, 3, "NO", None),
    ("LV", 6, 9, 4, 2, 6, 8, 1, 5, "NO", None),
    ("PSV", 11, 10, 8, 4, None, 7, 2, None, "NC", 6.0),
    ("HV", 21, 1, 1, 4, 0, 9, 1, None, "NO", None),
    ("HV", 22, 1, 1, 4, 1, 9, 1, None, "NO", None),
    ("HV", 23, 1, 1, 4, 2, 8, 2, None, "NO", None),
    ("HV", 24, 1, 1, 4, 3, 8, 2, None, "NC", None),
    ("NRV", 31, 5, 8, 4, 2, 8, 2, None, "NO", None),
    ("NRV", 32, 5, 8, 4, 3, 8, 2, None, "NO", None),
]

# Signals: (from instrument index, to ("i", index) or ("v", valve index), type code).
SIGNALS = [
    (0, ("i", 1), 2),
    (1, ("v", 0), 2),
    (2, ("i", 3), 2),
    (3, ("v", 1), 1),
    (4, ("i", 5), 2),
    (5, ("v", 2), 1),
]

# Streams of a unit on the flow diagram: (number suffix, line index, phase code,
# mass flow kg/h, density kg/m3, pressure bar a, temperature, vapour fraction).
STREAMS = [
    ("01", 0, 1, 18500.0, 785.0, 1.5, 25.0, 0.0),
    ("02", 2, 1, 18500.0, 785.0, 10.5, 25.0, 0.0),
    ("03", 4, 4, 18500.0, 310.0, 3.5, 135.0, 0.18),
    ("04", 5, 2, 3330.0, 4.2, 3.5, 135.0, 1.0),
    ("05", 6, 1, 15170.0, 720.0, 3.5, 135.0, 0.0),
    ("06", 9, 1, 14600.0, 735.0, 2.8, 150.0, 0.0),
]

CREATED = calendar.timegm((1998, 3, 16, 6, 0, 0))
MODIFIED = calendar.timegm((1998, 9, 2, 6, 0, 0))


class Table:
    """The rows of one entity, numbered per site from occurrence 1."""

    def __init__(self, entity):
        self.entity = entity
        self.rows = []
        self.next_occurrence = [1, 1]

    def add(self, site, values):
        unique = self.next_occurrence[site] | (SITE_BIT if site else 0)
        self.next_occurrence[site] += 1
        row = dict(values)
        row[0] = unique
        self.rows.append(row)
        return unique


def _common(lang, site, area, status=1):
    return {1010: area, 1011: "U" + area, 1012: status, 1014: ("jmeyer", "hschulz")[site],
            1015: CREATED, 1016: ("kwagner", "abecker")[site], 1017: MODIFIED}


def _pick(pair, lang):
    return pair[0] if lang == "en" else pair[1]


def build_pfd(lang):
    """The flow-diagram rows; returns the tables and, per unit, the unique
    numbers of its flow-diagram equipment (for the P&ID equipment's link)."""
    tables = {n: Table(n) for n in (21, 22, 23, 24, 25, 26, 27)}
    sheets = []
    for sheet in PFD_SHEETS:
        site = sheet["site"]
        sheets.append(tables[21].add(site, {
            1101: sheet["no"], 1102: _pick(sheet["title"], lang), 1103: 1, 1104: 1, 1105: "B",
            1106: MODIFIED, 1107: 3, 1108: 1, 1110: SITES[site]["node"], 1111: SITES[site]["path"].replace("pid", "pfd"),
            1112: sheet["no"] + ".pfd", 1113: ("jmeyer", "hschulz")[site], 1114: "rkoch", 1115: "mfischer",
            1116: "PFD", 1010: UNITS[2 * site]["area"], 1013: " "}))
    equipment_of_unit = []
    for unit in UNITS:
        site, area, dwg = unit["site"], unit["area"], sheets[unit["pfd"]]
        x = area[0]
        eqp, nozzles = [], []
        for tag, type_code, descr, service, dp, dt, op, ot, nz in EQUIPMENT:
            unique = tables[22].add(site, {
                1001: dwg, 1201: f"{'PPEVT'[len(eqp)]}-{area}{tag}", 1202: type_code, 1203: _pick(descr, lang),
                1204: _pick(service, lang), 1205: dp, 1206: dt, 1207: op, 1208: ot,
                1209: 40.0 if type_code == 2 else -9999.0, 1210: "m3/h" if type_code == 2 else " ",
                1211: 15.0 if type_code == 2 else -9999.0, 1219: 850.0 if type_code == 9 else -9999.0,
                2201: ("Normal operation", "Normalbetrieb")[lang == "de"], 1010: area, 1012: 1, 1013: " "})
            eqp.append(unique)
            nozzles.append([tables[23].add(site, {1002: unique, 1301: mark, 1302: size, 1305: _pick(text, lang)})
                            for mark, size, text in nz])
        equipment_of_unit.append(eqp)
        stream_of_line = {}
        for suffix, line, phase, mass, rho, p, t, vf in STREAMS:
            seq, fluid, _, _, frm, to, ftext, ttext = LINES[line][:8]
            ref = lambda end: nozzles[end[0]][end[1]] if end else 0
            stream_of_line[line] = tables[24].add(site, {
                1001: dwg, 1003: ref(frm), 1004: ref(to), 2401: f"S{area}-{suffix}", 2402: phase,
                2403: mass, 2404: round(mass / rho, 2), 2405: rho, 2406: 0.45 if phase == 1 else 0.012,
                2407: p, 2408: t, 2409: vf,
                2410: f"{_pick(ftext, lang).replace('x', x)} - {_pick(ttext, lang).replace('x', x)}",
                2411: 92.1, 2412: round(mass * 0.00052 * t, 1), 1403: fluid, 1010: area, 1012: 1})
        controllers = {}
        for i, (func, itype, _, var, line, lo, hi, unit_text, sp, descr) in enumerate(INSTRUMENTS):
            if itype != 3:
                continue
            controllers[i] = tables[25].add(site, {
                1001: dwg, 1005: 0, 1501: f"{func}-{area}{i + 1:02d}", 1502: func, 1503: f"{func[0]}-{area}{(i // 2) * 2 + 2:02d}",
                1504: itype, 1506: var, 1510: sp, 1515: _pick(descr, lang),
                1517: ("Reverse", "Umgekehrt")[lang == "de"] if func == "LIC" else ("Direct", "Direkt")[lang == "de"]})
        for stem, number, vtype, operator, fail, line, size, klass, ctrl, _, _ in VALVES:
            if ctrl is None:
                continue
            valve = tables[26].add(site, {
                1001: dwg, 1005: stream_of_line.get(line, 0), 1006: controllers[ctrl],
                1601: f"{stem}-{area}{number:02d}", 1602: vtype, 1603: operator, 1604: fail,
                1606: 25.0 if stem == "FV" else 16.0})
            tables[27].add(site, {1001: dwg, 1003: controllers[ctrl], 1004: valve, 1701: 2})
    return tables, equipment_of_unit


def build_pid(lang, pfd_equipment):
    tables = {n: Table(n) for n in (11, 12, 13, 14, 15, 16, 17)}
    for u, unit in enumerate(UNITS):
        site, area = unit["site"], unit["area"]
        x = area[0]
        dwg_no = f"PID-{area}-001"
        common = lambda status=1: _common(lang, site, area, status)
        dwg = tables[11].add(site, {
            1101: dwg_no, 1102: _pick(unit["title"], lang), 1103: 1, 1104: 1, 1105: "C", 1106: MODIFIED,
            1107: 4, 1108: 2, 1109: "NTS", 1110: SITES[site]["node"], 1111: SITES[site]["path"], 1112: dwg_no + ".pid",
            1113: ("jmeyer", "hschulz")[site], 1114: "rkoch", 1115: "mfischer", 1116: "P&ID",
            1117: f"C-4711-{area}-01", 1118: ("Issued for construction", "Zur Ausfuehrung")[lang == "de"],
            1010: area, 1011: "U" + area, 1013: " ", 1014: common()[1014], 1015: CREATED, 1016: common()[1016],
            1017: MODIFIED})
        eqp, nozzles = [], []
        for e, (tag, type_code, descr, service, dp, dt, op, ot, nz) in enumerate(EQUIPMENT):
            letter = "PPEVT"[e]
            values = {
                1001: dwg, 1007: pfd_equipment[u][e], 1201: f"{letter}-{area}{tag}", 1202: type_code,
                1203: _pick(descr, lang), 1204: _pick(service, lang), 1205: dp, 1206: dt, 1207: op, 1208: ot,
                1209: 40.0 if type_code == 2 else -9999.0, 1210: "m3/h" if type_code == 2 else " ",
                1211: 15.0 if type_code == 2 else -9999.0, 1212: {6: 12.5, 7: 28.0, 13: 12.5}.get(type_code, -9999.0),
                1213: 2 if dt > 130.0 else 1, 1214: 80 if dt > 130.0 else -99, 1215: 1,
                1216: {2: -9999.0, 9: 600.0, 13: 1600.0, 7: 1200.0}.get(type_code, -9999.0),
                1217: {2: -9999.0, 9: 4800.0, 13: 5200.0, 7: 18500.0}.get(type_code, -9999.0),
                1218: ("Electric motor", "Elektromotor")[lang == "de"] if type_code == 2 else " ",
                1219: 850.0 if type_code == 9 else -9999.0, 1220: round(dp * 1.43, 2),
                1221: "AD 2000" if type_code != 2 else "EN ISO 13709",
                1019: f"DS-{area}{tag}", 1020: f"PO-4711-{area}", 1021: ("Pumpenwerk Hanse", "Apparatebau Ruhr")[site],
                1022: f"TYP {area}{tag}", 1023: "1.4571" if type_code == 7 else "P265GH", 1024: 1 if dt < 150.0 else 3,
                1025: ("PUMP", "PUMP", "HEX", "VESSEL", "COLUMN")[e], 1026: f"{'BCDEF'[e]}{u + 3}", 1027: 1850.0 + 950.0 * e,
                9001: f"AN-{area}-{e + 1:03d}", 9002: 1 if type_code == 2 else 2, 9004: "2", 9005: "IIB", 9006: "T3"}
            values.update(common())
            unique = tables[12].add(site, values)
            eqp.append(unique)
            nozzles.append([tables[13].add(site, {1002: unique, 1301: mark, 1302: size, 1303: 3 if dp <= 16.0 else 5,
                                                  1304: 2, 1305: _pick(text, lang), 1306: (0, 90, 180, 270)[n], 1012: 1})
                            for n, (mark, size, text) in enumerate(nz)])
        runs = []
        for seq, fluid, size, klass, frm, to, ftext, ttext, dp, dt, insul, tracing in LINES:
            ref = lambda end: nozzles[end[0]][end[1]] if end else 0
            fluid_text = {3: "PL", 2: "PG", 4: "CWS", 5: "CWR"}[fluid]
            size_text = ("DN50", "DN65", "DN80", "DN100", "DN125", "DN150")[size - 7]
            class_text = {1: "A1A", 2: "A2A", 9: "F1A"}[klass]
            values = {
                1001: dwg, 1003: ref(frm), 1004: ref(to), 1401: f"{area}-{fluid_text}-{area}{seq:02d}-{class_text}-{size_text}",
                1402: int(area) * 100 + seq, 1403: fluid, 1404: size, 1405: klass,
                1406: _pick(ftext, lang).replace("x", x), 1407: _pick(ttext, lang).replace("x", x),
                1408: dp, 1409: dt, 1410: round(dp * 0.65, 2), 1411: round(dt * 0.8, 1), 1412: round(dp * 1.43, 2),
                1413: 1, 1414: insul, 1415: 50 if insul in (2, 3) else (30 if insul == 7 else -99), 1416: tracing,
                1417: 150.0 if tracing == 2 else -9999.0, 1418: "SCH40", 1419: 12.5 + 3.0 * seq, 1420: -9999.0,
                1421: 2 if fluid in (2, 3) else 1, 1422: 1 if fluid in (2, 3) else 2, 1423: " ",
                1023: "P235GH", 1024: 1 if insul == 1 else 4, 1026: f"{'ABCDEF'[seq % 6]}{seq % 4 + 1}"}
            values.update(common())
            values[1013] = " "
            runs.append(tables[14].add(site, values))
        insts = []
        for i, (func, itype, location, var, line, lo, hi, unit_text, sp, descr) in enumerate(INSTRUMENTS):
            values = {
                1001: dwg, 1005: runs[line] if line is not None else 0, 1501: f"{func}-{area}{i + 1:02d}",
                1502: func, 1503: f"{func[0]}-{area}{(i // 2) * 2 + 2:02d}", 1504: itype, 1505: location, 1506: var,
                1507: lo, 1508: hi, 1509: unit_text, 1510: sp if sp is not None else -9999.0,
                1511: round(hi * 0.1, 2) if itype == 3 else -9999.0, 1512: round(hi * 0.9, 2) if itype == 3 else -9999.0,
                1513: 5 if itype == 3 else 2, 1514: 2 if line is not None else 0, 1515: _pick(descr, lang),
                1516: "AO" if itype == 3 else "AI", 1517: ("Reverse", "Umgekehrt")[lang == "de"] if func == "LIC" else " ",
                1019: f"IDS-{area}{i + 1:02d}", 1021: ("Messtechnik Nord", "Messtechnik West")[site],
                1022: "HART 4-20 mA" if itype == 1 else " ", 1025: func, 1026: f"{'ABCD'[i % 4]}{i % 3 + 1}",
                9001: f"AN-{area}-{100 + i:03d}", 9003: 2 if func == "LIC" else 4, 9004: "1" if location == 1 else " "}
            values.update(common())
            values[1013] = " "
            insts.append(tables[15].add(site, values))
        valves = []
        for stem, number, vtype, operator, fail, line, size, klass, ctrl, normal, setp in VALVES:
            tag = f"{stem}-{area}{number:02d}"
            values = {
                1001: dwg, 1005: runs[line] if line is not None else 0, 1006: insts[ctrl] if ctrl is not None else 0,
                1601: tag, 1602: vtype, 1603: operator, 1604: fail, 1605: setp if setp is not None else -9999.0,
                1606: {9: 25.0, 10: -9999.0}.get(vtype, -9999.0), 1607: normal, 1608: "LO" if number == 24 else " ",
                1404: size, 1405: klass, 1019: f"VDS-{area}{number:02d}", 1021: "Armaturen GmbH", 1022: " ",
                1023: "1.0619", 1025: stem, 1026: f"{'ABCDEF'[len(valves) % 6]}{len(valves) % 4 + 1}",
                1012: 1, 1013: " "}
            valves.append(tables[16].add(site, values))
        for frm, (kind, index), stype in SIGNALS:
            target = insts[index] if kind == "i" else valves[index]
            tables[17].add(site, {
                1001: dwg, 1003: insts[frm], 1004: target, 1701: stype,
                1702: ("Measurement to controller", "Messwert an Regler")[lang == "de"] if kind == "i"
                else ("Controller output", "Reglerausgang")[lang == "de"], 1012: 1})
    return tables
