# Entities, their attribute lists, relationships, correlations and rules of
# the DIN reference-data sets (see samples_tables.py for the attributes and
# code lists).

# ---------------------------------------------------------------------------
# Entities: number -> dict(name, en, de, classes, attributes, extra).  The
# class words name the tasks whose schemas hold the entity's table; "table"
# marks a database table and never appears in the task list.  "extra" is the
# rest of the entity line as it stands (numbered entries, texts, T/M entries).
# ---------------------------------------------------------------------------
COMMON_AUDIT = [1014, 1015, 1016, 1017]

ENTITIES = {
    # Control tables of the project schema: their columns are exactly the
    # columns projmk creates, so that verifying the base task finds them all.
    88: dict(name="site_project", en="Sites of the project", de="Standorte des Projekts",
             classes=["tlx2d", "table"], attributes=[0, 4123, 4451]),
    97: dict(name="mscatalog", en="Entity catalogue", de="Entitaetenkatalog",
             classes=["tlx2d", "table"], attributes=[499, 500, 501, 502, 0]),
    98: dict(name="task_rdb", en="Reference data of the tasks", de="Referenzdaten der Aufgaben",
             classes=["tlx2d", "table"], attributes=[0, 503, 504, 505, 506, 507]),
    99: dict(name="task_schema", en="Schemas of the tasks", de="Schemata der Aufgaben",
             classes=["tlx2d", "table"], attributes=[0, 503, 508, 509]),
    101: dict(name="tltable_101", en="Project identification", de="Projektkennung",
              classes=["tlx2d", "table"], attributes=[0, 1, 2, 3, 4, 5]),

    # P&ID.
    11: dict(name="drawing", en="P&ID drawing sheet", de="R&I-Fliessbild (Blatt)", first=2,
             classes=["PID", "table"],
             attributes=[0] + list(range(1101, 1119)) + [1010, 1011, 1013] + COMMON_AUDIT,
             extra="1 (1101, 1103) NAME = 'Drawing number and sheet' T 'drawing' 'pid_dwg'"),
    12: dict(name="equipment", en="Equipment", de="Apparate und Maschinen", first=3,
             classes=["PID", "table"],
             attributes=[0, 1001, 1007] + list(range(1201, 1222)) +
             [1010, 1011, 1012, 1013, 1019, 1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027] +
             COMMON_AUDIT + [9001, 9002, 9004, 9005, 9006],
             extra="1 (1201) NAME = 'Tag number', 2 (1202, 1203) NAME = 'Type and description'"),
    13: dict(name="nozzle", en="Equipment nozzle", de="Apparatestutzen",
             classes=["PID", "table"],
             attributes=[0, 1002] + list(range(1301, 1307)) + [1012],
             extra="1 (1002, 1301) NAME = 'Equipment and nozzle mark'"),
    14: dict(name="pipe_run", en="Pipe run", de="Rohrleitung", first=5,
             classes=["PID", "table"],
             attributes=[0, 1001, 1003, 1004] + list(range(1401, 1424)) +
             [1010, 1011, 1012, 1013, 1023, 1024, 1026] + COMMON_AUDIT,
             extra="1 (1401) NAME = 'Line number' 'pipe_run.frm' 'Line list' T 'pipe_run' 'lines'"),
    15: dict(name="instrument", en="Instrument", de="Messstelle", first=6,
             classes=["PID", "table"],
             attributes=[0, 1001, 1005] + list(range(1501, 1518)) +
             [1010, 1011, 1012, 1013, 1019, 1021, 1022, 1025, 1026] + COMMON_AUDIT +
             [9001, 9003, 9004],
             extra="1 (1501) NAME = 'Tag number', 2 (1503) NAME = 'Loop'"),
    16: dict(name="valve", en="Valve", de="Armatur", first=7,
             classes=["PID", "table"],
             attributes=[0, 1001, 1005, 1006] + list(range(1601, 1609)) +
             [1404, 1405, 1012, 1013, 1019, 1021, 1022, 1023, 1025, 1026],
             extra="1 (1601) NAME = 'Tag number'"),
    17: dict(name="signal_line", en="Instrument signal line", de="Signalleitung",
             classes=["PID", "table"],
             attributes=[0, 1001, 1003, 1004, 1701, 1702, 1012]),

    # Process flow diagrams.
    21: dict(name="pfd_drawing", en="Process flow diagram sheet", de="Verfahrensfliessbild (Blatt)", first=2,
             classes=["PFD", "table"],
             attributes=[0, 1101, 1102, 1103, 1104, 1105, 1106, 1107, 1108, 1110, 1111, 1112,
                         1113, 1114, 1115, 1116, 1010, 1013],
             extra="1 (1101, 1103) NAME = 'Drawing number and sheet' T 'pfd_drawing' 'pfd_dwg'"
                   " M 'pfd_drawing' 'pfd_model'"),
    22: dict(name="pfd_equipment", en="Process equipment", de="Verfahrensapparat", first=3,
             classes=["PFD", "table"],
             attributes=[0, 1001, 1201, 1202, 1203, 1204, 1205, 1206, 1207, 1208, 1209, 1210,
                         1211, 1219, 2201, 1010, 1012, 1013],
             extra="1 (1201) NAME = 'Tag number'"),
    23: dict(name="pfd_nozzle", en="Process equipment nozzle", de="Verfahrensapparat Stutzen",
             classes=["PFD", "table"],
             attributes=[0, 1002, 1301, 1302, 1305]),
    24: dict(name="pfd_stream", en="Process stream", de="Stoffstrom", first=9,
             classes=["PFD", "table"],
             attributes=[0, 1001, 1003, 1004] + list(range(2401, 2413)) + [1403, 1010, 1012],
             extra="1 (2401) NAME = 'Stream number'"),
    25: dict(name="pfd_instrument", en="Control function", de="Regelfunktion",
             classes=["PFD", "table"],
             attributes=[0, 1001, 1005, 1501, 1502, 1503, 1504, 1506, 1510, 1515, 1517]),
    26: dict(name="pfd_valve", en="Control valve", de="Stellventil",
             classes=["PFD", "table"],
             attributes=[0, 1001, 1005, 1006, 1601, 1602, 1603, 1604, 1606]),
    27: dict(name="pfd_signal", en="Control signal", de="Regelsignal",
             classes=["PFD", "table"],
             attributes=[0, 1001, 1003, 1004, 1701]),
}

# ---------------------------------------------------------------------------
# Correlations: number -> the items of the attribute list, as written.  The
# owner's end of every relationship names the owner's unique number (0); the
# member's end names the member's column that holds it.
# ---------------------------------------------------------------------------
CORRELATIONS = [
    (("The owner of a relationship: its unique number.", "Besitzer einer Beziehung: seine Eindeutignummer."), [
        (1, ["0"]),
    ]),
    (("The member's column that holds the owner's unique number.", "Spalte des Mitglieds mit der Eindeutignummer des Besitzers."), [
        (2, ["1001 NAME = 'Drawing'"]),
        (3, ["1002 NAME = 'Equipment'"]),
        (4, ["1003 FIRST NAME = 'Connected from'"]),
        (5, ["1004 LAST NAME = 'Connected to'"]),
        (6, ["1005 NAME = 'Pipe run' FMT = 'I11'"]),
        (7, ["1006 USER 1 NAME = 'Controller'"]),
        (8, ["1007 (22 pfd_equipment) NAME = 'Flow diagram item'"]),
    ]),
    (("An instrument on a pipe run also takes its connection size from the run.", "Eine Messstelle an einer Rohrleitung uebernimmt deren Anschlussnennweite."), [
        (12, ["1005 TEXT", "\\", "1514 CAT = 1 DESC"]),
    ]),
]

# ---------------------------------------------------------------------------
# Relationships: (number, kind, end A, correlation A, end B, correlation B,
# end-B attribute, qualifier).  The qualifier is "0 0" (none) or an attribute
# number, its value and the Y flag.
# ---------------------------------------------------------------------------
RELATIONSHIPS = [
    (("P&ID: a drawing groups its items.", "R&I: ein Blatt fasst seine Objekte zusammen."), [
        (1, "GROUP", 11, 1, 12, 2, "dwg_unique_ref", "0 0"),
        (2, "GROUP", 11, 1, 14, 2, "dwg_unique_ref", "0 0"),
        (3, "GROUP", 11, 1, 15, 2, "dwg_unique_ref", "0 0"),
        (4, "GROUP", 11, 1, 16, 2, "dwg_unique_ref", "0 0"),
        (5, "GROUP", 11, 1, 17, 2, "1001", "0 0"),
    ]),
    (("P&ID: equipment and its nozzles, piping, instruments and signals.", "R&I: Apparate mit Stutzen, Rohrleitungen, Messstellen und Signale."), [
        (6, "GROUP_NC", 12, 1, 13, 3, "eqp_unique_ref", "0 0"),
        (7, "CONN", 13, 1, 14, 4, "from_unique_ref", "0 0"),
        (8, "CONN", 13, 1, 14, 5, "to_unique_ref", "0 0"),
        (9, "SEGMENT", 14, 1, 16, 6, "run_unique_ref", "0 0"),
        (10, "ASSOC", 14, 1, 15, 12, "run_unique_ref", "0 0"),
        (11, "CONN", 15, 1, 17, 4, "from_unique_ref", "0 0"),
        (12, "CONN", 15, 1, 17, 5, "'to_unique_ref'", "0 0"),
        (13, "CONN", 16, 1, 17, 5, "'to_unique_ref'", "0 0"),
        (14, "ASSOC_NC", 15, 1, 16, 7, "inst_unique_ref", "1602 9 Y"),
        (15, "TIMESTAMP", 11, 0, 11, 0, "0", "0 0"),
    ]),
    (("Process flow diagram.", "Verfahrensfliessbild."), [
        (21, "GROUP", 21, 1, 22, 2, "dwg_unique_ref", "0 0"),
        (22, "GROUP", 21, 1, 24, 2, "dwg_unique_ref", "0 0"),
        (23, "GROUP", 21, 1, 25, 2, "dwg_unique_ref", "0 0"),
        (24, "GROUP", 21, 1, 26, 2, "dwg_unique_ref", "0 0"),
        (25, "GROUP", 21, 1, 27, 2, "dwg_unique_ref", "0 0"),
        (26, "GROUP_NC", 22, 1, 23, 3, "eqp_unique_ref", "0 0"),
        (27, "CONN", 23, 1, 24, 4, "from_unique_ref", "0 0"),
        (28, "CONN", 23, 1, 24, 5, "to_unique_ref", "0 0"),
        (29, "SEGMENT", 24, 1, 26, 6, "run_unique_ref", "0 0"),
        (30, "ASSOC", 24, 1, 25, 6, "run_unique_ref", "0 0"),
        (31, "CONN", 25, 1, 27, 4, "from_unique_ref", "0 0"),
        (32, "CONN", 26, 1, 27, 5, "to_unique_ref", "0 0"),
        (33, "ASSOC_NC", 25, 1, 26, 7, "inst_unique_ref", "0 0 N"),
        (34, "TIMESTAMP", 21, 0, 21, 0, "0", "0 0"),
    ]),
    (("Between the tasks: a P&ID equipment item and its flow-diagram counterpart.", "Zwischen den Aufgaben: ein R&I-Apparat und sein Gegenstueck im Fliessbild."), [
        (40, "ASSOC2", 22, 1, 12, 8, "pfd_unique_ref", "0 0 N"),
    ]),
]

# ---------------------------------------------------------------------------
# Unique attributes: (entity, application, attributes, relationship list,
# partner, rest of the line).  Lines of one entity follow each other.
# ---------------------------------------------------------------------------
UNIQUE_ATTS = [
    (11, "PID", "1101, 1103", "()", "0", {"en": "'Drawing number and sheet'", "de": "'Zeichnungsnummer und Blatt'"}),
    (12, "PID", "1201", "(0)", "22 'PFD'", {"en": "'The flow diagram repeats equipment tags'",
                                            "de": "'Das Verfahrensfliessbild wiederholt Kennzeichen'"}),
    (13, "PID", "1301", "(6 APPL = 'PID' TYPE = 'GROUP_NC')", "0",
     {"en": "'Nozzle marks are unique per equipment'", "de": "'Stutzen je Apparat eindeutig'"}),
    (14, "PID", "1401", "(0)", "0", {}),
    (14, "PID", "1402, 1010", "(2 APPL 'PID')", "0",
     {"en": "'Sequence numbers are unique per area'", "de": "'Folgenummern je Bereich eindeutig'"}),
    (15, "PID", "1501", "(0)", "25 'PFD'", {}),
    (16, "PID", "1601", "(0)", "0",
     {"en": "1602 = 'Control valve' 'Control valve tags'", "de": "1602 = 'Regelventil' 'Kennzeichen der Regelventile'"}),
    (21, "PFD", "1101, 1103", "()", "0", {}),
    (22, "PFD", "1201", "(0)", "0", {}),
    (23, "PFD", "1301", "(26 APPL = 'PFD')", "0", {}),
    (24, "PFD", "2401", "(0)", "0", {}),
    (25, "PFD", "1501", "(0)", "0", {}),
    (26, "PFD", "1601", "(0)", "0", {}),
]

# ---------------------------------------------------------------------------
# Copy-only rules: (entity, first text, second text, condition or None, third
# text), per language where a text differs.  The first two texts name the
# task copied from and the task copied to; the third says what the rule is for.
# ---------------------------------------------------------------------------
COPY_ONLY = [
    (11, "PID", "PID", "1103 = 1", {"en": "Only the first sheet is copied", "de": "Nur das erste Blatt wird kopiert"}),
    (12, "PID", "PFD", {"en": "1202 = 'Centrifugal pump'", "de": "1202 = 'Kreiselpumpe'"},
     {"en": "Main pumps go onto the flow diagram", "de": "Hauptpumpen ins Verfahrensfliessbild"}),
    (12, "PID", "PFD", {"en": "1202 = 'Column'", "de": "1202 = 'Kolonne'"},
     {"en": "Columns go onto the flow diagram", "de": "Kolonnen ins Verfahrensfliessbild"}),
    (12, "PID", "PFD", {"en": "1202 = 'Heat exchanger'", "de": "1202 = 'Waermeuebertrager'"},
     {"en": "Heat exchangers go onto the flow diagram", "de": "Waermeuebertrager ins Verfahrensfliessbild"}),
    (13, "PID", "PID", None, {"en": "Nozzles travel with their equipment", "de": "Stutzen mit ihrem Apparat"}),
    (14, "PID", "PFD", {"en": "1403 = 'PL'", "de": "1403 = 'PL'"},
     {"en": "Process liquid lines become streams", "de": "Prozessleitungen werden Stoffstroeme"}),
    (14, "PID", "PID", "1408 = 16.0", {"en": "Lines up to PN16 keep their class", "de": "Leitungen bis PN16 behalten die Klasse"}),
    (15, "PID", "PFD", {"en": "1504 = 'Controller'", "de": "1504 = 'Regler'"},
     {"en": "Controllers become control functions", "de": "Regler werden Regelfunktionen"}),
    (16, "PID", "PFD", {"en": "1602 = 'Control valve'", "de": "1602 = 'Regelventil'"},
     {"en": "Only control valves are shown", "de": "Nur Regelventile werden gezeigt"}),
    (16, "PID", "PID", "1607 = 'NC'", {"en": "Normally closed valves stay closed", "de": "Geschlossene Armaturen bleiben zu"}),
]
