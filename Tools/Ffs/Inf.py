# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The binary-module INF that lets a platform build description take the
driver without its sources: the file GUID and module type, and the built files
each of the firmware file's sections comes from."""


def binary_inf(description, image_name, has_depex):
    name = description["name"]
    lines = [
        "## @file",
        "#  %s as a binary module: the built PE32 image, the dependency expression" % name,
        "#  and the user-interface name, each the data of one section of the",
        "#  firmware file. Generated at build time; keep the files of this folder together.",
        "##",
        "",
        "[Defines]",
        "  INF_VERSION                    = 0x00010005",
        "  BASE_NAME                      = %s" % name,
        "  FILE_GUID                      = %s" % description["guid"],
        "  MODULE_TYPE                    = DXE_DRIVER",
        "  VERSION_STRING                 = %s" % description["version"],
        "",
        "[Binaries.X64]",
        "  PE32|%s|*" % image_name,
    ]
    if has_depex:
        lines.append("  DXE_DEPEX|%s.depex|*" % name)
    lines.append("  UI|%s.ui|*" % name)
    return "\r\n".join(lines) + "\r\n"
