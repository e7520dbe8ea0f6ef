"""The ROM images this build holds, for the test scripts that need a real one.

The suite sets VORLUNEX_ROMS to the roles whose own image is built in
("48,128,plus2,..."; a stand-in 48K BASIC is not listed). Run by hand without
it, the images in the folder the build reads by default count: data/roms when
it holds images, else the shared folder's roms."""
import glob
import os
import sys

SKIP = 77  # CTest's skip code for the script tests

ROLES = {16: "48", 48: "48", 128: "128", 129: "pentagon", 200: "plus2", 210: "plus3", 300: "plus3"}
NAMES = {"48": "48K", "128": "128K", "plus2": "+2", "plus3": "+2A/+3", "pentagon": "Pentagon 128",
         "trdos": "TR-DOS"}


def built_in():
    listed = os.environ.get("VORLUNEX_ROMS")
    if listed is not None:
        return {r for r in listed.split(",") if r}
    source = os.environ.get("SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
    folder = os.path.join(source, "data", "roms")
    if not glob.glob(os.path.join(folder, "*.rom")):
        folder = os.path.join(os.environ.get("SHARED_DIR", os.path.join(source, "..", "shared")), "roms")
    return {os.path.basename(p)[:-4] for p in glob.glob(os.path.join(folder, "*.rom"))}


def real(model):
    """True when the model's own ROM image is built in."""
    return ROLES[model] in built_in()


def why(model):
    return "needs the %s ROM image (../shared/roms)" % NAMES[ROLES[model]]


def missing(*models):
    """The skip message for the first model without its image, else None."""
    for m in models:
        if not real(m):
            return why(m)
    return None


def skip(text):
    """Ends the script as skipped."""
    print("skipped: " + text, flush=True)
    sys.exit(SKIP)
