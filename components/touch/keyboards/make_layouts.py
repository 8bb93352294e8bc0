#!/usr/bin/env python3
"""Writes the seven shipped keyboard layouts as JSON documents.

Every member of every key is spelled out: the reader takes a missing integer
as 0 and a missing string as empty, whatever the key's own default.
Run from this folder after changing a layout; the documents are committed.
"""
import json

STYLE_PRESS = "$ffffff"


def styles(press):
    def style(sid, bk, text, disabled):
        return {
            "ID": sid, "BkColor": bk, "BkColorPress": press, "BkColorDisabled": disabled,
            "BorderColor": bk, "BorderColorPress": press, "BorderColorDisabled": disabled,
            "TextColor": text, "TextColorPress": "$000000", "TextColorDisabled": "$a7a7a7",
        }
    return [style("D", "$372f30", "$ffffff", "$686868"),
            style("BK", "$211c1d", "$ffffff", "$525252"),
            style("F", "$211c1d", "$81d9f4", "$525252")]


def key(caption="", scan=-1, vk=-1, image="kiText", width=48, height=48, font=14,
        small_font=6, flags=None, modifiers=None, modifier_name="", style="",
        group=0, base=0, key_id=""):
    return {
        "Vk": vk, "ScanCode": scan, "Caption": caption, "KeyImage": image,
        "FontSize": font, "SmallFontSize": small_font, "Width": width, "Height": height,
        "LeftMargin": 2, "RightMargin": 2, "ModifierName": modifier_name, "StyleID": style,
        "GroupIndex": group, "StretchBase": base, "KeyID": key_id,
        "Flags": flags, "Modifiers": modifiers,
    }


def form(caption, scan, name, small=""):
    return {"Vk": -1, "ScanCode": scan, "Caption": caption, "SmallCaption": small,
            "KeyImage": "kiText", "ModifierName": name}


CTRL_HINTS = {"a": "全选", "z": "撤销", "x": "剪切", "c": "复制", "v": "粘贴"}
LETTER_SCANS = dict(zip("qwertyuiop", range(16, 26)))
LETTER_SCANS.update(zip("asdfghjkl", range(30, 39)))
LETTER_SCANS.update(zip("zxcvbnm", range(44, 51)))
DIGIT_SCANS = dict(zip("1234567890", range(2, 12)))


def letter(ch):
    scan = LETTER_SCANS[ch]
    mods = [form(ch.upper(), scan, "caps")]
    small = 6
    if ch in CTRL_HINTS:
        mods.append(form(ch, scan, "ctrl", CTRL_HINTS[ch]))
        small = 8
    return key(ch, scan, small_font=small, modifiers=mods)


def letters(chars):
    return [letter(c) for c in chars]


def digit(ch, width=48):
    return key(ch, DIGIT_SCANS[ch], width=width)


def backspace():
    return key("", 14, image="kiBackspace", style="BK")


def point():
    return key(".", 52)


def comma():
    return key(",", 51)


def caps():
    return key("", 58, image="kiCaps", flags=["kfToggle"], modifier_name="caps", style="BK")


def tab():
    return key("Tab", 15, style="BK")


def ctrl():
    return key("Ctrl", 29, modifier_name="ctrl", style="BK")


def ime():
    return key("中/En", -10, font=10, flags=["kfIme"], style="BK")


def space(width):
    return key("", 57, width=width, flags=["kfStretchHoriz"], base=48)


def left():
    return key("", 75, image="kiLeft", style="BK")


def right():
    return key("", 77, image="kiRight", style="BK")


def next_key():
    return key("下一项", -16, style="BK", key_id="_NEXT")


def clear_key(scan=-11):
    return key("清除", scan, flags=["kfCustom"], style="BK", key_id="_CC")


def keyboard_key():
    return key("", -14, image="kiKeyboard", flags=["kfCustom"], style="BK", key_id="_KEYBOARD")


def row(keys, offset=0, last=False):
    return {"TopMargin": 1, "BottomMargin": 0 if last else 2, "LeftOffset": offset, "Keys": keys}


def group(rows, offset=0):
    rows[-1]["BottomMargin"] = 0
    return {"LeftOffset": offset, "Width": 0, "Height": 0, "KeyRows": rows}


def number_pad(enter):
    return group([
        row([digit("1"), digit("2"), digit("3"), backspace()]),
        row([digit("4"), digit("5"), digit("6"), clear_key()]),
        row([digit("7"), digit("8"), digit("9"), enter]),
        row([digit("0", 96), point()]),
    ], 30)


def measure(layout):
    """Width and height in layout units, as the keyboard computes them."""
    width = height = 0
    for g in layout["KeyGroups"]:
        gw = gh = 0
        for r in g["KeyRows"]:
            x = r["LeftOffset"] + sum(k["Width"] for k in r["Keys"])
            gw = max(gw, x)
            gh += max([k["Height"] for k in r["Keys"]
                       if "kfStretchVert" not in (k["Flags"] or [])] or [0])
        g["Width"], g["Height"] = gw, gh
        width += g["LeftOffset"] + gw
        height = max(height, gh)
    layout["Width"], layout["Height"] = width, height


def layout(name, min_w, min_h, groups, press=STYLE_PRESS):
    doc = {"KeyboardName": name, "KeyboardType": name, "MinWidth": min_w,
           "MinHeight": min_h, "MaxWidth": 0, "MaxHeight": 0, "Width": 0, "Height": 0,
           "ButtonStyles": styles(press), "KeyGroups": groups}
    measure(doc)
    return doc


def standard():
    enter = key("回车", 28, width=76, flags=["kfStretchHoriz", "kfCustom"], style="BK",
                key_id="_VKRETURN")
    pad_enter = key("回车", 28, height=98, flags=["kfStretchVert", "kfCustom"], style="BK",
                    key_id="_VKRETURN_NUM")
    return layout("Standard", 550, 180, [
        group([
            row(letters("qwertyuiop") + [backspace()]),
            row(letters("asdfghjkl") + [enter], 20),
            row([caps()] + letters("zxcvbnm") + [comma(), point(), next_key()]),
            row([tab(), ctrl(), ime(), space(288), left(), right()]),
        ], 2),
        number_pad(pad_enter),
    ])


def login():
    ok = key("回车", -12, height=98, flags=["kfStretchVert", "kfCustom"], style="F", key_id="ok")
    return layout("Login", 550, 180, [
        group([
            row(letters("qwertyuiop")),
            row(letters("asdfghjkl"), 20),
            row([caps()] + letters("zxcvbnm") + [comma(), point()]),
            row([tab(), ctrl(), ime(), space(192), left(), right(), keyboard_key()]),
        ], 2),
        number_pad(ok),
    ])


def num_int():
    enter = key("回车", -12, height=96, flags=["kfStretchVert", "kfCustom"], style="BK",
                key_id="_VKRETURN")
    return layout("NumInt", 100, 80, [group([
        row([digit("1"), digit("2"), digit("3"), backspace()]),
        row([digit("4"), digit("5"), digit("6"), clear_key()]),
        row([digit("7"), digit("8"), digit("9"), enter]),
        row([digit("0"), left(), right()]),
    ])])


def amount(value):
    return key(str(value), -12, vk=-value, flags=["kfCustom"], style="BK",
               key_id="_NUM_%d" % value)


def number(name, ten_or_next):
    return layout(name, 100, 80, [group([
        row([digit("1"), digit("2"), digit("3"), backspace()]),
        row([digit("4"), digit("5"), digit("6"), ten_or_next]),
        row([digit("7"), digit("8"), digit("9"), amount(50)]),
        row([digit("0"), point(), clear_key(), amount(100)]),
    ])])


def standard_char():
    enter = key("回车", 28, width=76, font=12, flags=["kfStretchHoriz", "kfCustom"], base=38,
                style="BK", key_id="_VKRETURN")
    to123 = key("&123", -20, flags=["kfCustom"], style="BK", key_id="_TO123")
    return layout("StandardChar", 380, 200, [group([
        row(letters("qwertyuiop") + [backspace()]),
        row(letters("asdfghjkl") + [enter], 20),
        row([caps()] + letters("zxcvbnm") + [comma(), point(), clear_key(-15)]),
        row([tab(), to123, ime(), ctrl(), space(144), left(), right(), next_key(),
             keyboard_key()]),
    ], 2)], press="$e9e9e9")


def standard_num():
    to_abc = key("Abc", -10, flags=["kfCustom"], style="BK", key_id="_TOABC")
    pad_enter = key("回车", 28, height=98, flags=["kfStretchVert", "kfCustom"], style="BK",
                    key_id="_VKRETURN_NUM")
    return layout("StandardNum", 280, 120, [
        group([row([next_key()]), row([left()]), row([right()]), row([to_abc])], 2),
        number_pad(pad_enter),
    ], press="$e9e9e9")


FILES = {
    "KEYLAYOUT_STANDARD": standard,
    "KEYLAYOUT_LOGIN": login,
    "KEYLAYOUT_NUMINT": num_int,
    "KEYLAYOUT_NUMBER": lambda: number("Number", amount(10)),
    "KEYLAYOUT_NUMBER1": lambda: number("Number1", next_key()),
    "KEYLAYOUT_STANDARD_CHAR": standard_char,
    "KEYLAYOUT_STANDARD_NUM": standard_num,
}

if __name__ == "__main__":
    for resource, make in FILES.items():
        with open(resource + ".json", "w", encoding="utf-8") as f:
            json.dump(make(), f, ensure_ascii=False, indent=1)
            f.write("\n")
