"""A copy of the source tree as a fresh clone of it holds: the files git
tracks, and new files it does not ignore, as they are in the working tree
(so uncommitted changes are in it and build folders are not). Without git
or outside a repository, every file but the build folders and .git.

    clean_copy.py SOURCE_DIR DEST_DIR
"""

import os
import shutil
import subprocess
import sys

SKIPPED_FOLDERS = {".git", "build", "__pycache__"}


def listed_files(source):
    try:
        listed = subprocess.run(
            ["git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
            capture_output=True, check=True).stdout
        return [name for name in listed.decode("utf-8").split("\0") if name]
    except (OSError, subprocess.CalledProcessError):
        names = []
        for folder, folders, files in os.walk(source):
            folders[:] = [name for name in folders if name not in SKIPPED_FOLDERS]
            names += [os.path.relpath(os.path.join(folder, name), source) for name in files]
        return names


def clean_copy(source, dest):
    """Copies the tree at source to dest (made here); returns dest."""
    os.makedirs(dest)
    for name in listed_files(source):
        origin = os.path.join(source, name)
        if not os.path.lexists(origin):
            continue  # tracked, but deleted in the working tree
        target = os.path.join(dest, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(origin, target, follow_symlinks=False)
    return dest


if __name__ == "__main__":
    clean_copy(*sys.argv[1:3])
