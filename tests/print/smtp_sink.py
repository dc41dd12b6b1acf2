# A loopback SMTP sink for the mail tests: listens on 127.0.0.1 at the port
# given, offers STARTTLS when a certificate and key are given, accepts AUTH
# for one account only after TLS, refuses the mailbox "odrzuc@…", prints
# "READY" and stores every message
# (envelope, TLS, AUTH, the decoded subject, the attachments) as plain files
# in the directory given. Every AUTH
# command line it sees is stored as well, so a test can prove none came.
import email, email.header, email.policy, os, signal, ssl, sys
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult

port, outdir = int(sys.argv[1]), sys.argv[2]
cert = sys.argv[3] if len(sys.argv) > 4 else None
key = sys.argv[4] if len(sys.argv) > 4 else None
USER, PASSWORD = b"nadawca@firma.pl", b"Tajne#Haslo1"
count = [0]
started = [False]  # the controller's own start-up probe is not a client

def store(kind, files):
    count[0] += 1
    d = os.path.join(outdir, "%s%03d" % (kind, count[0]))
    os.mkdir(d + ".tmp")
    for name, data in files.items():
        with open(os.path.join(d + ".tmp", name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
    os.rename(d + ".tmp", d)

def parsed(raw):
    msg = email.message_from_bytes(raw)
    files = {"subject_raw": msg.get("Subject", ""),
             "subject": str(email.header.make_header(email.header.decode_header(msg.get("Subject", "")))),
             "priority": msg.get("X-Priority", "")}
    n = 0
    for part in msg.walk():
        if part.get_content_maintype() == "multipart":
            continue
        if part.get_filename() is None:
            files["body"] = part.get_payload(decode=True)
            files["body_charset"] = part.get_content_charset() or ""
        else:
            n += 1
            files["attachment%d" % n] = part.get_payload(decode=True)
            files["attachment%d.name" % n] = part.get_filename()
    return files

class Recording(SMTP):
    def connection_made(self, transport):
        if started[0]:
            store("connect", {"x": ""})
        super().connection_made(transport)
    async def smtp_AUTH(self, arg):
        store("auth", {"arg": arg, "tls": str(self.session.ssl is not None)})
        return await super().smtp_AUTH(arg)

def authenticator(server, session, envelope, mechanism, auth_data):
    ok = session.ssl is not None and auth_data.login == USER and auth_data.password == PASSWORD
    return AuthResult(success=ok)

class Handler:
    # A mailbox the server refuses, for the tests of the failure's reason.
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("odrzuc@"):
            return "550 5.1.1 Brak skrzynki odrzuc"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        files = parsed(envelope.original_content)
        files.update({"from": envelope.mail_from, "rcpt": "\n".join(envelope.rcpt_tos),
                      "tls": str(session.ssl is not None), "auth": str(bool(session.authenticated)),
                      "data": envelope.original_content})
        store("message", files)
        return "250 Przyjeto wiadomosc"

class Ctl(Controller):
    def factory(self):
        kw = {}
        if cert:
            ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            ctx.load_cert_chain(cert, key)
            kw["tls_context"] = ctx
        return Recording(self.handler, authenticator=authenticator, auth_require_tls=True,
                         decode_data=False, **kw)

ctl = Ctl(Handler(), hostname="127.0.0.1", port=port)
ctl.start()
started[0] = True
print("READY", flush=True)
signal.signal(signal.SIGTERM, lambda *a: (ctl.stop(), os._exit(0)))
signal.pause()
