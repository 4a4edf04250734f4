"""A certificate the system does not trust brings the offline page too, with the certificate
status 5 (certificate invalid), and the window never loads the page behind it."""

import os
import subprocess

import screen

PORT = 9448


def run(world):
    if not screen.have_tools(world):
        return
    web = world.web_host
    key, crt = os.path.join(world.work, "untrusted.key"), os.path.join(world.work, "untrusted.crt")
    # Self-signed, for the right name: only its issuer is unknown.
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", crt, "-days", "2", "-subj", "/CN=" + web,
                    "-addext", "subjectAltName=DNS:" + web], check=True, capture_output=True)
    world.serve(PORT, crt, key)
    world.web.route("GET", "/app/tessel", world.web.calls_page("behind-the-certificate", []), host=web, port=PORT)
    world.start_shell(f"https://{web}:{PORT}/app/tessel?standalone=1&sv=1.0.0.2")

    scratch = os.path.join(world.work, "scratch.png")
    world.wait_for("the offline page's background", lambda: screen.screen_pixel(40, 1000, scratch) == "0B1220",
                   timeout=30, poll=0.5)
    world.screenshot()
    text = screen.wait_page_text(world, "Tessel", "error ")
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    world.check_equal(lines[-1] if lines else "", "کدِ خطا · error 5", "an untrusted certificate shows status 5")
    world.check_equal(world.web.seen(lambda r: r.port == PORT), [], "no request got past the TLS handshake")
