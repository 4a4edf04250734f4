"""The same call from the main window on other origins: the access table refuses plain http, a
non-default port and the bare domain with the exact text; an explicit ":443" is no port and
passes; the second host passes the table but is not the application's own page."""


def run(world):
    web, domain, second = world.web_host, world.domain, world.second_host
    stops = [
        ("http", f"http://{web}/probe", 80, web,
         {"ok": False, "error": "Command pilmo_app_ready not allowed by ACL"}),
        ("port-8443", f"https://{web}:8443/probe", 8443, web,
         {"ok": False, "error": "Command pilmo_app_ready not allowed by ACL"}),
        ("bare-domain", f"https://{domain}/probe", 443, domain,
         {"ok": False, "error": "Command pilmo_app_ready not allowed by ACL"}),
        ("second-host", f"https://{second}/probe", 443, second,
         {"ok": False, "error": "ready: not the application's own page"}),
        ("default-port", f"https://{web}:443/probe", 443, web, {"ok": True, "value": None}),
    ]
    ready = [{"cmd": "pilmo_app_ready", "args": {}}]
    first = stops[0][1]
    world.web.route("GET", "/app/tessel", world.web.calls_page("panel", ready, next_address=first),
                    host=web, port=443)
    for i, (name, _, port, host, _) in enumerate(stops):
        next_address = stops[i + 1][1] if i + 1 < len(stops) else ""
        world.web.route("GET", "/probe", world.web.calls_page(name, ready, next_address=next_address),
                        host=host, port=port)
    world.start_shell()
    panel = world.wait_report("panel")["value"]
    world.check_equal(panel["results"][0]["ok"], True, "pilmo_app_ready resolves from the panel")
    world.check_equal(panel["results"][0].get("value", "missing"), None, "pilmo_app_ready resolves null")
    for name, address, _, _, expected in stops:
        value = world.wait_report(name)["value"]
        got = {k: v for k, v in value["results"][0].items() if k != "cmd"}
        world.check_equal(got, expected, f"pilmo_app_ready from {address}")
