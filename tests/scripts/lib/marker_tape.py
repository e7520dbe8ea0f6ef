"""A tape of a small program that prints a marker text on the screen once it
has loaded and then waits: written with pasmo --tapbas (a BASIC loader and
the code), so the ROM's own LOAD "" loads it."""
import os
import subprocess

ASM = """        org 28000
start:  ld a,2
        call 5633
        ld hl,msg
next:   ld a,(hl)
        or a
        jr z,done
        rst 16
        inc hl
        jr next
done:   jr done
msg:    db "%s",0
        end start
"""


def pasmo_tap(folder, marker, name="marker"):
    """The path of the TAP file made in the folder."""
    asm = os.path.join(folder, name + ".asm")
    tap = os.path.join(folder, name + ".tap")
    with open(asm, "w") as f:
        f.write(ASM % marker)
    subprocess.run(["pasmo", "--tapbas", asm, tap], check=True, capture_output=True)
    return tap
