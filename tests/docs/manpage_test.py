#!/usr/bin/env python3
"""Checks that the manual page names only what the program has: every
environment variable, settings key and quoted text in it must be found among
the string literals of the program's sources.

    manpage_test.py MANUAL_PAGE SOURCE_DIR
"""
import pathlib
import re
import sys

# What matters for finding string literals. Comments and character literals
# are matched too, so that a quote inside them starts nothing.
TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/'
                   r"|'(?:[^'\\\n]|\\.)*'"
                   r'|(?:u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"', re.S)
ESCAPES = {'n': '\n', 't': '\t', '"': '"', "'": "'", '\\': '\\', '?': '?'}


def unescape(body):
    return re.sub(r'\\(.)', lambda m: ESCAPES.get(m.group(1), m.group(0)), body)


def source_literals(folder):
    """Every string literal of the sources, adjacent ones joined as the
    compiler joins them; a name that only a comment mentions does not count."""
    literals = []
    for path in sorted(folder.rglob('*')):
        if path.suffix not in ('.cpp', '.h') or not path.is_file():
            continue
        text = path.read_text(encoding='utf-8')
        end = None  # where the last literal ended, while the next may join it
        for m in TOKEN.finditer(text):
            if m.group(1) is None:
                if m.group(0).startswith("'"):
                    end = None
                continue
            piece = unescape(m.group(1))
            between = text[end:m.start()] if end is not None else None
            if between is not None and re.fullmatch(r'(\s|//[^\n]*|/\*.*?\*/)*', between, re.S):
                literals[-1] += piece
            else:
                literals.append(piece)
            end = m.end()
    return literals


def page_text(page):
    """The manual page as a reader sees it: requests dropped, font changes
    and escapes undone, one line per source line."""
    lines = []
    for line in page.read_text(encoding='utf-8').splitlines():
        if line.startswith('.\\"'):
            continue
        m = re.match(r'\.([A-Z]{1,2})\b\s*(.*)', line)
        if m:
            # A macro's quotes only group its words; the alternating-font
            # macros (.BR, .IR, …) join theirs without a space.
            words = [a or b for a, b in re.findall(r'"([^"]*)"|(\S+)', m.group(2))]
            alternating = m.group(1) in ('BR', 'RB', 'IR', 'RI', 'BI', 'IB')
            line = ('' if alternating else ' ').join(words)
        line = re.sub(r'\\f[BIRP]', '', line)
        line = line.replace('\\-', '-').replace('\\%', '').replace('\\&', '').replace('\\e', '\\')
        lines.append(line)
    return '\n'.join(lines)


def template_matches(template, text):
    """True when text is a part of the literal made of whole words, or the
    whole literal with its placeholders (%1, %2, …) filled in."""
    if re.search(r'(?<!\w)' + re.escape(text) + r'(?!\w)', template):
        return True
    if '%' not in template:
        return False
    pattern = '.+'.join(re.escape(piece) for piece in re.split(r'%\d', template))
    return re.fullmatch(pattern, text, re.S) is not None


def main():
    page_path, source_dir = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    literals = source_literals(source_dir)
    if not literals:
        print(f'FAILED: no string literals found under {source_dir}')
        return 1
    text = page_text(page_path)
    # A text broken across lines reads as one.
    flowing = re.sub(r'\s*\n\s*', ' ', text)
    failures = []

    def check(kind, name, found):
        if not found:
            failures.append(f'{kind} "{name}" is in {page_path.name} but not in the sources')

    # Environment variables: capitals with an underscore, as the shell has them.
    for name in sorted(set(re.findall(r'\b[A-Z][A-Z0-9]*_[A-Z0-9_]+\b', text))):
        check('The environment variable', name, name in literals)

    # Settings keys as the store spells them: a form's or control's name, a
    # dot, and more names (txtOutPath.text, frmpot.dir1.path).
    key = r'\b(?:frm|txt|cmb|cmd|opt|Drive|Dir)[A-Za-z0-9]*(?:\.[A-Za-z0-9]+)+\b'
    for name in sorted(set(re.findall(key, text))):
        check('The settings key', name, name in literals)

    # The settings file is named after the store's application name.
    for name in sorted(set(re.findall(r'~/\.config/(.+?)\.conf', flowing))):
        check('The settings name', name, name in literals)

    # Quoted texts are the program's own words, with placeholders filled in.
    for quoted in sorted(set(re.findall(r'"([^"]+)"', flowing))):
        check('The text', quoted, any(template_matches(lit, quoted) for lit in literals))

    for failure in failures:
        print('FAILED:', failure)
    if failures:
        return 1
    print(f'{page_path.name}: every name and quoted text in it is in the sources')
    return 0


if __name__ == '__main__':
    sys.exit(main())
