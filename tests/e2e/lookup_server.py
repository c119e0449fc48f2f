# The title service as the look-up tests meet it: a web server on 127.0.0.1, at a port of the
# system's choosing written to PORT_FILE, that answers /ws/2/discid/ID?... with the answer the
# test gave for ID and 404 for anything else, and logs every request with its User-Agent.
# Imported by the scripts' own server files, which build the answers.
import http.server
import json


def serve(answers, port_file, log):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            with open(log, "a") as f:
                f.write("%s %s\n" % (self.path, self.headers.get("User-Agent")))
            known = [a for i, a in answers.items() if self.path.startswith("/ws/2/discid/%s?" % i)]
            body = json.dumps(known[0] if known else {"error": "Not Found"}).encode()
            self.send_response(200 if known else 404)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    httpd = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    with open(port_file, "w") as f:
        f.write(str(httpd.server_address[1]))
    httpd.serve_forever()
