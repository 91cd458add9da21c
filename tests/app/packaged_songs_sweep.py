#!/usr/bin/python3
"""Runs tolvo-check over every MIDI and karaoke file the machine has from
Debian packages and compares each song with an independent reader (mido):

- tolvo-check answers every file with one JSON line and never crashes;
- a song it reports ok has as many notes as mido reads from it (a tier that
  stopped early would report a song with notes missing, or none);
- its length is within 0.05 s of mido's, for every file mido can time.

Usage: packaged_songs_sweep.py TOLVO_CHECK [ROOT...]   (default root /usr/share)
Exit status 77 (skipped) when mido or the songs are missing.
"""
import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile

SUFFIXES = ('.mid', '.midi', '.kar')
TOLERANCE = 0.05
BATCH = 64  # files per tolvo-check run, well within any command-line limit


def find_songs(roots, unpack_dir):
    songs = []
    for root in roots:
        for folder, _, files in os.walk(root):
            for name in sorted(files):
                low = name.lower()
                path = os.path.join(folder, name)
                if low.endswith(SUFFIXES):
                    songs.append(path)
                elif low.endswith(tuple(s + '.gz' for s in SUFFIXES)):
                    # Example songs in documentation folders come compressed.
                    target = os.path.join(unpack_dir, '%d_%s' % (len(songs), name[:-3]))
                    with gzip.open(path, 'rb') as src, open(target, 'wb') as dst:
                        shutil.copyfileobj(src, dst)
                    songs.append(target)
    return sorted(songs)


def mido_view(path, mido):
    """(notes, length or None), or None when mido refuses the file."""
    try:
        mid = mido.MidiFile(path)
    except Exception:
        return None
    notes = sum(1 for track in mid.tracks for msg in track if msg.type == 'note_on' and msg.velocity > 0)
    try:
        length = mid.length
    except Exception:  # format 2 has no single timeline
        length = None
    return notes, length


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    try:
        import mido
    except ImportError:
        print('SKIP: python3-mido is not installed')
        return 77
    checker = sys.argv[1]
    roots = sys.argv[2:] or ['/usr/share']
    with tempfile.TemporaryDirectory() as unpack_dir:
        songs = find_songs(roots, unpack_dir)
        if not songs:
            print('SKIP: no packaged MIDI files found under', ' '.join(roots))
            return 77
        reports = {}
        for i in range(0, len(songs), BATCH):
            batch = songs[i:i + BATCH]
            run = subprocess.run([checker] + batch, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
            if run.returncode not in (0, 1):
                print('FAIL: tolvo-check ended with status %d on %s...' % (run.returncode, batch[0]))
                return 1
            for line in run.stdout.decode('utf-8').splitlines():
                report = json.loads(line)
                reports[report['path']] = report

        failures, ok, refused, timed = [], 0, 0, 0
        for path in songs:
            report = reports.get(path)
            if report is None:
                failures.append('%s: no report' % path)
                continue
            view = mido_view(path, mido)
            if not report['ok']:
                refused += 1
                if view is not None and view[1] is not None:
                    failures.append('%s: refused (%s) but mido reads %d notes, %.3f s'
                                    % (path, report['error'], view[0], view[1]))
                continue
            ok += 1
            if view is None:
                if report['notes'] == 0:
                    failures.append('%s: loads with no notes' % path)
                continue
            notes, length = view
            if report['notes'] != notes:
                failures.append('%s: %d notes, mido reads %d (tier %s)' % (path, report['notes'], notes, report['tier']))
            if length is not None:
                timed += 1
                if report['length'] is None or abs(report['length'] - length) > TOLERANCE:
                    failures.append('%s: length %s, mido %.3f' % (path, report['length'], length))
        print('%d files: %d ok, %d refused, %d lengths compared with mido' % (len(songs), ok, refused, timed))
        for f in failures:
            print('FAIL:', f)
        print('%d passed, %d failed' % (len(songs) - len(failures), len(failures)))
        return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
