"""The layering of src/, checked: include_rules.py SRC

Each program folder's README says, in its "May call:" paragraph, what the folder may
include: backticked folders (`control/`) and headers (`gfx/video.h`), and "the
platform's service headers", which are the headers that src/platform/README.md lists
under "What the platform gives the program". A folder may always include its own
headers and the edition table. The platform includes only its own headers, and nothing
outside src/platform includes SDL or libopenmpt. Every include that breaks a rule is
listed; the exit status is 1 when there is one.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
HOST_LIBRARIES = re.compile(r'^(SDL2?/|SDL[_.]|libopenmpt/)')


def backticked(text):
    return re.findall(r'`([^`]+)`', text)


def platform_services(src):
    text = (src / 'platform' / 'README.md').read_text()
    given = text.split('**What the program gives the platform**')[0]
    return {'platform/' + name for name in backticked(given) if name.endswith('.h')}


def allowed_by_readme(folder, services):
    text = (folder / 'README.md').read_text()
    match = re.search(r'May call:(.*?)(?:\n\s*\n|\Z)', text, re.S)
    if not match:
        return None
    rule = match.group(1)
    allowed = {name for name in backticked(rule) if '/' in name and not name.startswith('platform/*')}
    if "platform's service headers" in rule:
        allowed |= services
    return allowed


def permits(allowed, header):
    return header in allowed or any(a.endswith('/') and header.startswith(a) for a in allowed)


def main():
    src = pathlib.Path(sys.argv[1])
    services = platform_services(src)
    faults = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        is_platform = folder.name == 'platform'
        allowed = set() if is_platform else allowed_by_readme(folder, services)
        if allowed is None:
            faults.append(f'{folder.name}/README.md has no "May call:" paragraph')
            continue
        for source in sorted(folder.iterdir()):
            if source.suffix not in ('.h', '.cpp'):
                continue
            for kind, header in INCLUDE.findall(source.read_text()):
                where = f'{folder.name}/{source.name}'
                if kind == '<':
                    if HOST_LIBRARIES.match(header) and not is_platform:
                        faults.append(f'{where}: <{header}> outside src/platform')
                    continue
                own = header.startswith(folder.name + '/') or '/' not in header
                if is_platform:
                    if not own:
                        faults.append(f'{where}: the platform includes the program\'s "{header}"')
                elif not own and header != 'edition.h' and not permits(allowed, header):
                    faults.append(f'{where}: "{header}" is not among what {folder.name}/README.md says it may call')
    for fault in faults:
        print(fault)
    print(f'include rules: {0 if faults else 1} passed, {1 if faults else 0} failed')
    return 1 if faults else 0


sys.exit(main())
