#!/usr/bin/env python3
"""Makes the labelled encoding fixtures of tst_encodingdetector from text packaged on a Debian machine.

Run once by hand; the files it makes are kept in this folder, so the tests need none of the packages:
  apt-get install fortunes-zh manpages-ja gettext   (Korean and traditional Chinese come from the .mo
  catalogues of packages every Debian system has)
  tests/text/encodings/make-fixtures.py tests/text/encodings

Every file is named ENCODING-KIND-NN.txt (short: at most 200 bytes; long: 300 bytes and more) and is the
real text of its source converted with iconv, lines ended by CR LF as the window writes them.
"""
import glob
import gettext
import gzip
import os
import re
import subprocess
import sys

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
CJK = re.compile('[\u3040-\u30ff\u3400-\u9fff\uac00-\ud7af]')


def fortune_lines(name):
    text = open('/usr/share/games/fortunes/%s.u8' % name, encoding='utf-8').read()
    text = re.sub(r'\x1b\[[0-9;]*m', '', text)
    return [l.strip() for l in text.splitlines() if CJK.search(l) and l.strip() != '%']


def catalogue_lines(language):
    lines = []
    for path in sorted(glob.glob('/usr/share/locale/%s/LC_MESSAGES/*.mo' % language)):
        try:
            with open(path, 'rb') as f:
                catalogue = gettext.GNUTranslations(f)
        except Exception:
            continue
        for message in catalogue._catalog.values():
            if not isinstance(message, str):
                continue
            for l in message.splitlines():
                l = re.sub(r'%[-0-9.]*[a-zA-Z]|\\.', '', l).strip()
                if len(CJK.findall(l)) >= 4:
                    lines.append(l)
    return lines


def manual_lines():
    lines = []
    for path in sorted(glob.glob('/usr/share/man/ja/man1/*.1.gz'))[:80]:
        for l in gzip.open(path, 'rt', encoding='utf-8', errors='replace').read().splitlines():
            if l.startswith('.') or '\\' in l or '\ufffd' in l:
                continue
            if len(CJK.findall(l)) >= 6:
                lines.append(l.strip())
    return lines


def iconv(text, encoding):
    done = subprocess.run(['iconv', '-f', 'UTF-8', '-t', encoding], input=text.encode('utf-8'),
                          capture_output=True)
    return done.stdout if done.returncode == 0 else None


def write(name, data):
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)


def make(encoding, label, lines, shorts, longs, start=0):
    """shorts files of one or two lines up to 200 bytes, longs files of 300 to 3,000 bytes."""
    usable = [l for l in lines[start:start + 400] if iconv(l, encoding) is not None]
    at = 0
    made = 0
    while made < shorts and at < len(usable):
        data = iconv(usable[at], encoding)
        at += 1
        if len(data) <= 200 and not is_utf8(data):
            write('%s-short-%02d.txt' % (label, made), data)
            made += 1
    for n in range(longs):
        chosen = []
        size = 0
        target = 300 + 600 * n
        while size < target and at < len(usable):
            chosen.append(usable[at])
            size += len(iconv(usable[at], encoding)) + 2
            at += 1
        write('%s-long-%02d.txt' % (label, n), iconv('\r\n'.join(chosen) + '\r\n', encoding))


def is_utf8(data):
    try:
        data.decode('utf-8')
        return True
    except UnicodeDecodeError:
        return False


simplified = fortune_lines('chinese') + fortune_lines('tang300') + fortune_lines('song100')
make('GBK', 'GBK', simplified, 40, 6)
make('BIG5', 'Big5', catalogue_lines('zh_TW'), 12, 5)
japanese = manual_lines()
make('SHIFT_JIS', 'Shift_JIS', japanese, 12, 5)
make('EUC-JP', 'EUC-JP', japanese, 12, 5, start=400)
make('EUC-KR', 'EUC-KR', catalogue_lines('ko'), 12, 5)
# Text that GBK cannot hold: Chinese with a Korean word, and with a character of CJK Extension A.
write('GB18030-short-00.txt', iconv('韩国的首都是首尔（서울），人口约一千万。\r\n', 'GB18030'))
write('GB18030-long-00.txt', iconv('\r\n'.join(simplified[200:230]) + '\r\n㐀字在扩展区。\r\n', 'GB18030'))
