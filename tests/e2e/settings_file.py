"""settings.xml as the program itself writes it: the same elements in the
same order, no indentation, the lower-case "utf-8" declaration."""
from xml.sax.saxutils import escape

AUDIO_DEFAULTS = [("reverb_room", 60), ("reverb_damp", 30), ("reverb_width", 80), ("reverb_level", 40),
                  ("chorus_nr", 3), ("chorus_level", 30), ("chorus_speed", 30), ("chorus_depth", 40),
                  ("chorus_type", 0), ("gain", 40)]


def element(name, text):
    return f"<{name}>{escape(text)}</{name}>" if text else f"<{name}/>"


def write_settings(path, outputs, token, soundfont=""):
    """`outputs`: one output entry's text, or several names (then the
    window's "Multiple..." choice)."""
    body = "<family_cc>" + "".join(f"<cc>{i}</cc>" for i in range(8)) + "</family_cc>"
    body += ("<midi>" + element("input_name", "") + element("output_text", outputs[0])
             + element("output_list", " | ".join(outputs) if len(outputs) > 1 else "") + "</midi>")
    body += element("double_click_plays", "true") + element("normalize_volumes", "true")
    body += element("continuous_play", "false") + element("gm_soundfont_path", soundfont)
    body += "<audio>" + "".join(f"<{k}>{v}</{k}>" for k, v in AUDIO_DEFAULTS) + element("output_device", "")
    body += "</audio>" + element("control_token", token)
    with open(path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<settings>' + body + "</settings>")
