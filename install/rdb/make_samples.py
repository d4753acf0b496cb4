#!/usr/bin/env python3
"""Writes the two DIN reference-data sets of the installation, x2d_e
(DIN_English) and x2d_g (DIN_German), from the tables beside this script.

    make_samples.py [FOLDER]

FOLDER defaults to the folder of this script; the sets x2d_e and x2d_g under
it are replaced.  The files are committed: run the script after changing a
table and commit what it wrote (tests/rdb_samples checks that the committed
files are what the script writes).
"""

import os
import shutil
import sys

sys.dont_write_bytecode = True  # nothing but the sets is written beside the tables

from samples_tables import ATTRIBUTES, SITE_ATTRIBUTES, CODE_LISTS
from samples_model import ENTITIES, CORRELATIONS, RELATIONSHIPS, UNIQUE_ATTS, COPY_ONLY
from samples_dumps import SITES, build_pfd, build_pid

SETS = {"x2d_e": "en", "x2d_g": "de"}
MAX_ATTRIBUTE = 9999
TASKS = {"PID": "P&ID", "PFD": "PFD"}

# Texts of the entity lines' NAME entries in the German set.
ENTRY_NAMES_DE = {
    "Drawing number and sheet": "Zeichnungsnummer und Blatt",
    "Tag number": "Kennzeichen",
    "Type and description": "Art und Bezeichnung",
    "Equipment and nozzle mark": "Apparat und Stutzen",
    "Line number": "Rohrleitungsnummer",
    "Line list": "Rohrleitungsliste",
    "Loop": "Kreis",
    "Stream number": "Stromnummer",
}

# Comment lines that open each file, per language.
HEADERS = {
    "attributes": ("General attributes: number, name, type, default, code-list link, group, description, format.",
                   "Allgemeine Attribute: Nummer, Name, Typ, Vorgabe, Codelistenbezug, Gruppe, Beschreibung, Format."),
    ".attributes": ("Attributes of the operator's site, kept apart from the delivered attributes.",
                    "Attribute des Betreiberstandorts, getrennt von den gelieferten Attributen."),
    "entities": ("Entities: number, table name, description, class words (tasks), display keys.",
                 "Entitaeten: Nummer, Tabellenname, Beschreibung, Klassenwoerter (Aufgaben), Anzeigeschluessel."),
    "relationships": ("Relationships: number, kind, end A, correlation A, end B, correlation B, end-B attribute, qualifier.",
                      "Beziehungen: Nummer, Art, Ende A, Korrelation A, Ende B, Korrelation B, Attribut Ende B, Qualifier."),
    "correl_atts": ("Correlated attributes: number, item count, items.",
                    "Korrelierte Attribute: Nummer, Anzahl, Eintraege."),
    "unique_atts": ("Unique attributes: entity, task, attributes, relationships, partner entity and task.",
                    "Eindeutige Attribute: Entitaet, Aufgabe, Attribute, Beziehungen, Partnerentitaet und Aufgabe."),
    "copy_only": ("Copy-only rules: entity, from task, to task, condition, purpose.",
                  "Nur-Kopieren-Regeln: Entitaet, von Aufgabe, nach Aufgabe, Bedingung, Zweck."),
}

TYPE_CODES = {"A": 1, "I4": 4, "I2": 5, "C": 5, "D": 8}


def lang_text(value, lang):
    """A table cell that is either one text or a per-language dict/pair."""
    if isinstance(value, dict):
        return value[lang]
    if isinstance(value, tuple):
        return value[0] if lang == "en" else value[1]
    return value


def quote(text):
    return "'" + text.replace("'", "''") + "'"


def real(value):
    text = f"{value:.4f}".rstrip("0")
    return text + "0" if text.endswith(".") else text


def column_of(type_word):
    """SQL type code and length of a type word."""
    word = type_word.split(",")[0]
    if word[0] == "A":
        return 1, int(word[1:])
    if word[0] == "C":
        return 5, 2
    if word == "D":
        return 8, 8
    return (4, 4) if word == "I4" else (5, 2)


def code_list_of(type_word):
    word = type_word.split(",")[0]
    return int(word[1:]) if word[0] == "C" else 0


def check(condition, message):
    if not condition:
        raise SystemExit("make_samples: " + message)


class Writer:
    def __init__(self, root):
        self.root = root

    def write(self, relative, lines):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write("\n".join(lines) + "\n")


def attribute_line(row, lang):
    number, name, type_word, default, group, en, de, fmt = row
    description = en if lang == "en" else de
    check(len(name) <= 18, f"attribute name {name} is longer than 18 characters")
    check(len(description) <= 30, f"description of attribute {number} is longer than 30 characters: {description}")
    sql_type, length = column_of(type_word)
    if sql_type == 1:
        check(isinstance(default, str) and len(default) <= length, f"default of attribute {number}")
        value = quote(default)
    elif sql_type == 8:
        value = real(default)
    else:
        value = str(default)
    code_list = code_list_of(type_word)
    link = code_list - 1000 if code_list > 1000 else 0
    return (f"{number:<5} {name:<18} {type_word:<7} {value:<9} {link} {group:<2} "
            f"{quote(description):<32} {quote(lang_text(fmt, lang))}")


def write_attributes(w, lang):
    lines = [f"MAX= {MAX_ATTRIBUTE}", "; " + lang_text(HEADERS["attributes"], lang)]
    lines += [attribute_line(row, lang) for row in ATTRIBUTES]
    w.write("tlx2d/rdb/data/attributes", lines)
    lines = ["; " + lang_text(HEADERS[".attributes"], lang)]
    lines += [attribute_line(row, lang) for row in SITE_ATTRIBUTES]
    w.write("tlx2d/rdb/data/.attributes", lines)


def entity_extra(extra, lang):
    if lang == "de":
        for en, de in ENTRY_NAMES_DE.items():
            extra = extra.replace(quote(en), quote(de))
    return extra


def write_entities(w, lang, attributes):
    lines = ["; " + lang_text(HEADERS["entities"], lang)]
    for number in sorted(ENTITIES):
        e = ENTITIES[number]
        description = e[lang]
        check(len(e["name"]) <= 18 and e["name"] == e["name"].lower(), f"entity name {e['name']}")
        check(len(description) <= 30, f"description of entity {number}: {description}")
        fields = [str(number), e["name"], quote(description)]
        if "first" in e:
            fields.append(str(e["first"]))
        fields += [quote(c) for c in e["classes"]]
        if "extra" in e:
            fields.append(entity_extra(e["extra"], lang))
        lines.append(" ".join(fields))
        length = 0
        for a in e["attributes"]:
            check(a in attributes, f"entity {number} lists attribute {a}, which is not defined")
            length += column_of(attributes[a][2])[1]
        check(len(set(e["attributes"])) == len(e["attributes"]), f"entity {number} repeats an attribute")
        check(length <= 8192, f"the row of entity {number} is longer than 8192 bytes")
        # Eight numbers a line, each line commented with the names it holds.
        body = [f"; {e[lang]} ({e['name']}, entity {number})"]
        numbers = e["attributes"]
        for start in range(0, len(numbers), 8):
            chunk = numbers[start:start + 8]
            body.append(" ".join(f"{n:<4}" for n in chunk) + " ; " + ", ".join(attributes[n][1] for n in chunk))
        w.write(f"tlx2d/rdb/entity/entity.{number}", body)
    w.write("tlx2d/rdb/data/entities", lines)


def write_code_lists(w, lang):
    for number, (en, de, highest, rows) in sorted(CODE_LISTS.items()):
        lines = ["; " + (en if lang == "en" else de), f"MAX= {highest}"]
        for row in rows:
            text = row[lang]
            check(1 <= row["code"] <= highest, f"code {row['code']} of list {number}")
            check(len(text) <= 50, f"code text of list {number} is longer than 50 characters")
            line = f"{row['code']:<3} {quote(text)}"
            if "range" in row:
                line += f" {real(row['range'][0])} {real(row['range'][1])}"
            if "links" in row:
                line += " L " + ", ".join(str(c) for c in row["links"])
            lines.append(line)
        w.write(f"tlx2d/rdb/code/list.{number:04d}", lines)


def write_relationship_files(w, lang):
    lines = ["; " + lang_text(HEADERS["correl_atts"], lang)]
    for comment, rows in CORRELATIONS:
        lines.append("; " + lang_text(comment, lang))
        for number, items in rows:
            count = sum(1 for i in items if i != "\\")
            text = f"{number} {count} "
            for item in items:
                text += "\\" if item == "\\" else item + " "
                if item == "\\":
                    lines.append(text)
                    text = "     "
            lines.append(text.rstrip())
    w.write("tlx2d/rdb/relshps/correl_atts", lines)

    lines = ["; " + lang_text(HEADERS["relationships"], lang)]
    for comment, rows in RELATIONSHIPS:
        lines.append("; " + lang_text(comment, lang))
        for number, kind, a, ca, b, cb, attribute, qualifier in rows:
            lines.append(f"{number:<3} {kind:<10} {a:<3} {ca:<3} {b:<3} {cb:<3} {attribute:<18} {qualifier}")
    w.write("tlx2d/rdb/relshps/relationships", lines)

    lines = ["; " + lang_text(HEADERS["unique_atts"], lang)]
    for entity, application, atts, rels, partner, rest in UNIQUE_ATTS:
        line = f"{entity:<3} {quote(application)} {atts} {rels} {partner}"
        if rest:
            line += " " + rest[lang]
        lines.append(line)
    w.write("tlx2d/rdb/relshps/unique_atts", lines)

    lines = ["; " + lang_text(HEADERS["copy_only"], lang)]
    for entity, first, second, condition, third in COPY_ONLY:
        fields = [f"{entity:<3}", quote(first), quote(second)]
        if condition:
            fields.append(lang_text(condition, lang))
        fields.append(quote(lang_text(third, lang)))
        lines.append(" ".join(fields))
    w.write("tlx2d/rdb/relshps/copy_only", lines)


def dump_value(sql_type, length, value, where):
    if sql_type == 1:
        check(isinstance(value, str) and len(value) <= length, f"{where}: {value!r} does not fit char({length})")
        return quote(value)
    if sql_type == 8:
        return real(float(value))
    check(isinstance(value, int), f"{where}: {value!r} is not an integer")
    return str(value)


def write_dump(w, lang, task, tables, attributes):
    folder = f"tlx2d/rdb/archret/{task}"
    w.write(f"{folder}/import", [f"{quote(site[lang])} {n}" for n, site in enumerate(SITES)])
    lines = []
    files = []
    for number in sorted(tables):
        entity = ENTITIES[number]
        check(task in entity["classes"], f"entity {number} is not an entity of {task}")
        columns = entity["attributes"]
        lines.append(f"TABLE {number} {entity['name']} {len(columns)}")
        for index, a in enumerate(columns, 1):
            sql_type, length = column_of(attributes[a][2])
            lines.append(f"{index} {attributes[a][1]} {sql_type} {length}")
        for row in tables[number].rows:
            for a in columns:
                sql_type, length = column_of(attributes[a][2])
                default = attributes[a][3]
                value = row.get(a, default)
                lines.append(dump_value(sql_type, length, value, f"{task} entity {number} attribute {a}"))
            if 1112 in row and row.get(1112, " ").strip():
                files.append((number, entity["name"], row))
        lines.append("***END TABLE***")
    w.write(f"{folder}/schema.dmp", lines)
    # The file list: the design files of the drawings, whose node and folder
    # the loader points at the project's own folder.
    listed = []
    for number, name, row in files:
        stem = row[1112].rsplit(".", 1)[0].replace("-", "_")
        listed.append(f"{number} {row[0]} {name} {stem} 1110 {quote(row[1110])} 1111 {quote(row[1111])} "
                      f"1112 {quote(row[1112])} {quote(row[1112])}")
    w.write(f"{folder}/files.lst", listed)


SEEDS = {
    "PID": [("pid_a0.dgn", "A0", "1189 x 841 mm"), ("pid_a1.dgn", "A1", "841 x 594 mm"),
            ("pid_a3.dgn", "A3", "420 x 297 mm")],
    "PFD": [("pfd_a1.dgn", "A1", "841 x 594 mm"), ("pfd_a3.dgn", "A3", "420 x 297 mm")],
}


def write_seeds(w, lang, set_name):
    for task, seeds in SEEDS.items():
        for name, size, extent in seeds:
            if lang == "en":
                text = [f"TLX2D seed design file", f"Task: {TASKS[task]}", f"Sheet: {size} ({extent})",
                        "Units: millimetres, 1:1", f"Reference data: {set_name}"]
            else:
                text = [f"TLX2D Saatdatei", f"Aufgabe: {TASKS[task]}", f"Blatt: {size} ({extent})",
                        "Einheiten: Millimeter, 1:1", f"Referenzdaten: {set_name}"]
            w.write(f"{task}/rdb/seed/{name}", text)


def write_set(folder, lang):
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    w = Writer(folder)
    attributes = {row[0]: row for row in ATTRIBUTES + SITE_ATTRIBUTES}
    check(len(attributes) == len(ATTRIBUTES) + len(SITE_ATTRIBUTES), "an attribute number is defined twice")
    names = [row[1] for row in ATTRIBUTES + SITE_ATTRIBUTES]
    check(len(set(names)) == len(names), "an attribute name is defined twice")
    write_attributes(w, lang)
    write_entities(w, lang, attributes)
    write_code_lists(w, lang)
    write_relationship_files(w, lang)
    pfd, pfd_equipment = build_pfd(lang)
    write_dump(w, lang, "PID", build_pid(lang, pfd_equipment), attributes)
    write_dump(w, lang, "PFD", pfd, attributes)
    write_seeds(w, lang, "DIN_English" if lang == "en" else "DIN_German")


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, lang in SETS.items():
        write_set(os.path.join(target, name), lang)


if __name__ == "__main__":
    main()
