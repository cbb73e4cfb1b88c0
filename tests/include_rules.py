"""The layering of src/, checked: include_rules.py SRC

Each program folder's README says, in its "May call:" paragraph, what the folder may
include: backticked folders (`control/`) and headers (`gfx/video.h`), and "the
platform's service headers", which are the headers that src/platform/README.md lists
under "What the platform gives the program". A folder may always include its own
headers and the edition table. The platform never includes the program's headers, and
nothing outside src/platform includes SDL or libopenmpt.

Inside the platform every file lives in a room (src/platform/ROOM/), and each room's
README says in its own "May call:" paragraph which other rooms (`machine/`) or headers
(`host/audio_out.h`) it may include. Only host/ includes SDL and FFmpeg's libraries, only player/ libopenmpt,
and hardware/ includes no file or thread library: the devices are plain state.

Every include that breaks a rule is listed; the exit status is 1 when there is one.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
HOST_LIBRARIES = re.compile(r'^(SDL2?/|SDL[_.]|libopenmpt/|libav\w*/|libsw\w*/)')
# The host's own libraries: SDL, and FFmpeg's for the recorder.
SDL = re.compile(r'^(SDL2?/|SDL[_.]|libav\w*/|libsw\w*/)')
OPENMPT = re.compile(r'^libopenmpt/')
# Files, threads and the host's system calls: none of them in a device.
NOT_IN_HARDWARE = re.compile(r'^(thread|mutex|condition_variable|future|shared_mutex|fstream|cstdio|stdio\.h|'
                             r'filesystem|fcntl\.h|unistd\.h|dirent\.h|poll\.h|spawn\.h|sys/.*)$')


def backticked(text):
    return re.findall(r'`([^`]+)`', text)


def platform_services(src):
    text = (src / 'platform' / 'README.md').read_text()
    given = text.split('**What the program gives the platform**')[0]
    return {'platform/' + name for name in backticked(given) if name.endswith('.h')}


def may_call(readme):
    match = re.search(r'May call:(.*?)(?:\n\s*\n|\Z)', readme.read_text(), re.S)
    return match.group(1) if match else None


def allowed_by_readme(folder, services):
    rule = may_call(folder / 'README.md')
    if rule is None:
        return None
    allowed = {name for name in backticked(rule) if '/' in name and not name.startswith('platform/*')}
    if "platform's service headers" in rule:
        allowed |= services
    return allowed


def permits(allowed, header):
    return header in allowed or any(a.endswith('/') and header.startswith(a) for a in allowed)


def sources(folder):
    return sorted(p for p in folder.iterdir() if p.suffix in ('.h', '.cpp'))


def check_program_folder(folder, services, faults):
    allowed = allowed_by_readme(folder, services)
    if allowed is None:
        faults.append(f'{folder.name}/README.md has no "May call:" paragraph')
        return
    for source in sources(folder):
        for kind, header in INCLUDE.findall(source.read_text()):
            where = f'{folder.name}/{source.name}'
            if kind == '<':
                if HOST_LIBRARIES.match(header):
                    faults.append(f'{where}: <{header}> outside src/platform')
                continue
            own = header.startswith(folder.name + '/') or '/' not in header
            if not own and header != 'edition.h' and not permits(allowed, header):
                faults.append(f'{where}: "{header}" is not among what {folder.name}/README.md says it may call')


def check_room(room, faults):
    rule = may_call(room / 'README.md') if (room / 'README.md').exists() else None
    if rule is None:
        faults.append(f'platform/{room.name}/README.md has no "May call:" paragraph')
        return
    allowed = {'platform/' + name for name in backticked(rule) if '/' in name}
    for source in sources(room):
        where = f'platform/{room.name}/{source.name}'
        for kind, header in INCLUDE.findall(source.read_text()):
            if kind == '<':
                if SDL.match(header) and room.name != 'host':
                    faults.append(f'{where}: <{header}> outside platform/host')  # SDL or FFmpeg
                elif OPENMPT.match(header) and room.name != 'player':
                    faults.append(f'{where}: <{header}> outside platform/player')
                elif room.name == 'hardware' and NOT_IN_HARDWARE.match(header):
                    faults.append(f'{where}: <{header}> in a device')
                continue
            if header.endswith('.inc'):
                continue   # generated from the room's own tables
            if not header.startswith('platform/'):
                faults.append(f'{where}: the platform includes the program\'s "{header}"')
            elif not header.startswith(f'platform/{room.name}/') and not permits(allowed, header):
                faults.append(f'{where}: "{header}" is not among what platform/{room.name}/README.md says it may call')


def main():
    src = pathlib.Path(sys.argv[1])
    services = platform_services(src)
    faults = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name != 'platform':
            check_program_folder(folder, services, faults)
            continue
        faults += [f'platform/{p.name}: outside every room' for p in sources(folder)]
        for room in sorted(p for p in folder.iterdir() if p.is_dir()):
            check_room(room, faults)
    for fault in faults:
        print(fault)
    print(f'include rules: {0 if faults else 1} passed, {1 if faults else 0} failed')
    return 1 if faults else 0


sys.exit(main())
