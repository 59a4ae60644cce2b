"""Makes TXLang.ini and FBLang.ini from the texts in the code and resources/translations/.

usage: language_files.py ROOT VERSION OUTPUT_FOLDER

A source text is the literal inside T("...") or T_NOOP("..."). A translation file has one line a text,
    "source" = "translation"
with the escapes of a C++ literal. Simplified Chinese lists only the texts that differ from their source.
Fails when a text lacks a language, or a translation does not have the placeholders of its source.
"""

import json
import re
import sys
from pathlib import Path

from sources import place, source_files

SOURCE_LANGUAGE = "ChineseSimplified"
LANGUAGES = [SOURCE_LANGUAGE, "ChineseTraditional", "Japanese", "German", "English", "French", "Spanish", "Italian",
             "Dutch", "Russian"]
FOLDERS_BY_FILE = {
    "TXLang.ini": ["common", "uikit", "recovery"],
    "FBLang.ini": ["common", "uikit", "survey", "feedback"],
}

LITERAL = r'"(?:[^"\\\n]|\\.)*"'
MARKED_TEXT = re.compile(rf"//[^\n]*|{LITERAL}|'\"'|\bT(?:_NOOP)?\(\s*(?P<literals>(?:{LITERAL}\s*)+)\)")
ENTRY = re.compile(rf"({LITERAL}) = ({LITERAL})")
PLACEHOLDER = re.compile(r"%(?:\d+|[ds])")
# The interface font draws these full width, as Chinese text wants them; elsewhere they leave gaps (tools/tidy-translations).
WIDE_QUOTES = re.compile("[“”„‘’]")
CJK_LANGUAGES = {SOURCE_LANGUAGE, "ChineseTraditional", "Japanese"}


def quoted(text):
    return json.dumps(text, ensure_ascii=False)


def find_texts(root, folders):
    """Maps each source text to the place of its first use."""
    texts = {}
    for path, code in source_files(root, folders, {".cpp", ".h"}):
        for match in MARKED_TEXT.finditer(code):
            if match["literals"]:
                text = "".join(json.loads(literal) for literal in re.findall(LITERAL, match["literals"]))
                texts.setdefault(text, place(path, code, match.start()))
    return texts


def read_translations(path, errors):
    translations = {}
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        entry = ENTRY.fullmatch(line)
        if not entry:
            errors.append(f'{path}:{number}: expected "source" = "translation"')
        elif json.loads(entry[1]) in translations:
            errors.append(f"{path}:{number}: {entry[1]} is translated twice")
        else:
            translations[json.loads(entry[1])] = json.loads(entry[2])
    return translations


def section_name(text):
    """The key rule of LanguageManager: FNV-1a over sign-extended bytes, and the size with the terminator."""
    data = text.encode()
    state = 0xCBF29CE484222325
    for byte in data:
        state = ((state ^ (byte if byte < 0x80 else byte - 0x100)) * 0x100000001B3) % 2**64
    return f"{state}-{len(data) + 1}"


def ini_value(text):
    """One ini line; quotes keep the blanks at either end."""
    text = text.replace("\n", "\\n")
    return f'"{text}"' if text != text.strip() or text.startswith('"') else text


def language_file(texts, translations, version, errors):
    # The count comes before the version, so that a file cut within its settings lacks the version instead.
    lines = ["[Configuration]", "LanguageType = System", f"Texts = {len(texts)}", f"Version = {version}"]
    for text, used_at in sorted(texts.items()):
        lines += ["", f"[{section_name(text)}]"]
        for language in LANGUAGES:
            translation = translations[language].get(text, text if language == SOURCE_LANGUAGE else "")
            if not translation:
                errors.append(f"{used_at}: {quoted(text)} has no {language} translation")
            elif sorted(PLACEHOLDER.findall(translation)) != sorted(PLACEHOLDER.findall(text)):
                errors.append(f"{used_at}: the {language} translation of {quoted(text)} has other placeholders")
            elif language not in CJK_LANGUAGES and WIDE_QUOTES.search(translation):
                errors.append(f"{used_at}: the {language} translation of {quoted(text)} has curly quotes,"
                              " which show full width: run tools/tidy-translations")
            lines.append(f"{language} = {ini_value(translation)}")
    return "".join(line + "\r\n" for line in lines)


def main(root, version, output_folder):
    errors = []
    translations = {language: read_translations(Path(root, "resources/translations", language + ".txt"), errors)
                    for language in LANGUAGES}
    files = {name: language_file(find_texts(root, folders), translations, version, errors)
             for name, folders in FOLDERS_BY_FILE.items()}
    if errors:
        sys.exit("\n".join(dict.fromkeys(errors)))
    Path(output_folder).mkdir(parents=True, exist_ok=True)
    for name, content in files.items():
        Path(output_folder, name).write_bytes(content.encode())


if __name__ == "__main__":
    main(*sys.argv[1:])
