"""Names of common DLLs in Windows' system folder that a program loads by
name: Windows looks for such a DLL in the program's own folder first, so a
file of that name beside a program runs in it (elevated, beside a setup
program), unless Windows started the program preferring System32 (from
Windows 10 1607 on; the launcher asks for that). The DLLs that every
Windows maps as KnownDLLs (tooling/disc/built_file_check.py, KNOWN_DLLS) are never looked
for there, so they are not named here. The disc check warns about these
names beside the programs the launcher starts."""

from __future__ import annotations

SYSTEM32_DLLS = frozenset({
    # Versions, themes, windows and sound
    "version.dll", "uxtheme.dll", "dwmapi.dll", "comctl32.dll", "winmm.dll", "msimg32.dll",
    "oleacc.dll", "imm32.dll", "msctf.dll", "usp10.dll", "propsys.dll", "textshaping.dll",
    "windowscodecs.dll", "dwrite.dll", "d2d1.dll", "d3d9.dll", "d3d11.dll", "d3d12.dll",
    "dxgi.dll", "opengl32.dll", "glu32.dll", "dinput8.dll", "xinput1_4.dll", "mscms.dll",
    # Security, certificates and logons
    "cryptbase.dll", "cryptsp.dll", "crypt32.dll", "cryptui.dll", "bcrypt.dll", "ncrypt.dll",
    "msasn1.dll", "wintrust.dll", "secur32.dll", "sspicli.dll", "credui.dll", "dpapi.dll",
    "userenv.dll", "profapi.dll", "wtsapi32.dll", "winsta.dll", "samcli.dll", "samlib.dll",
    "ntmarta.dll", "wldp.dll", "winscard.dll", "authz.dll",
    # Network
    "wininet.dll", "winhttp.dll", "iphlpapi.dll", "dnsapi.dll", "netapi32.dll", "netutils.dll",
    "wkscli.dll", "srvcli.dll", "logoncli.dll", "dsrole.dll", "mpr.dll", "mswsock.dll",
    "wsock32.dll", "ws2_32.dll", "rasapi32.dll", "rasman.dll", "rtutils.dll", "tapi32.dll",
    "urlmon.dll", "webio.dll", "fwpuclnt.dll",
    # Devices, drivers and setup
    "setupapi.dll", "cfgmgr32.dll", "devobj.dll", "newdev.dll", "hid.dll", "difxapi.dll",
    "devrtl.dll", "powrprof.dll", "wevtapi.dll", "msi.dll", "cabinet.dll", "apphelp.dll",
    "sxs.dll", "dbghelp.dll", "dbgcore.dll", "wer.dll", "faultrep.dll", "shfolder.dll",
    "shlwapi.dll", "linkinfo.dll", "ntshrui.dll", "edputil.dll", "xmllite.dll",
    "kernelbase.dll", "ucrtbase.dll", "msvcp_win.dll", "winspool.drv",
})
