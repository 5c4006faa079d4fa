#!/usr/bin/python3
"""Reads a portable proof container with cbor2 (a CBOR library that is not
ours), checks its structure and tags, rebuilds the signature input from the
decoded parts and writes what a verifier needs as JSON.

Usage: independent_reader.py CONTAINER OUT_JSON
Exit status 0 when every check holds; otherwise the failed check on stderr.
"""
import hashlib
import json
import sys

import cbor2

PAYLOAD_ORDER = ["pq", "pcap", "seal", "proof", "created", "exporter", "telemetry", "timestamp", "disclosure"]


def check(condition, what):
    if not condition:
        sys.stderr.write("check failed: %s\n" % what)
        sys.exit(1)


def main(path, out):
    with open(path, "rb") as f:
        data = f.read()
    # cbor2 unwraps the self-describe tag on reading; its head is checked here.
    check(data[:3] == bytes.fromhex("d9d9f7"), "self-described CBOR tag 55799")
    sign1 = cbor2.loads(data)
    check(isinstance(sign1, cbor2.CBORTag) and sign1.tag == 18, "COSE_Sign1 tag 18")
    check(isinstance(sign1.value, list) and len(sign1.value) == 4, "four-item COSE_Sign1 array")
    protected, unprotected, payload, signature = sign1.value
    check(isinstance(protected, bytes), "protected header is a byte string")
    check(cbor2.loads(protected) == {1: -50, 3: "application/pcapc+cbor"}, "protected header content")
    check(isinstance(unprotected, dict) and list(unprotected) == [4], "unprotected header holds only kid")
    check(isinstance(payload, bytes) and isinstance(signature, bytes), "payload and signature are byte strings")
    check(len(signature) == 4627, "ML-DSA-87 signature size")

    body = cbor2.loads(payload)
    check(isinstance(body, dict), "payload is a map")
    check(list(body) == [k for k in PAYLOAD_ORDER if k in body], "payload keys in deterministic order")
    for key in ["pcap", "created", "exporter", "proof", "pq", "disclosure"]:
        check(key in body, "payload has " + key)
    check(body["pcap"] == "0.2", "format version")
    check(body["disclosure"] is None, "disclosure is null")
    exporter = body["exporter"]
    check(list(exporter) == [1, 3, -1] and exporter[1] == 7 and exporter[3] == -50, "exporter COSE key")
    public_key = exporter[-1]
    check(isinstance(public_key, bytes) and len(public_key) == 2592, "exporter public key size")
    check(unprotected[4] == hashlib.sha256(public_key).digest(), "kid is the SHA-256 of the exporter key")
    proof = body["proof"]
    check(list(proof) == ["fileHash", "anchoring", "assuranceLevel"], "proof keys")
    check(isinstance(proof["fileHash"], bytes) and len(proof["fileHash"]) == 32, "file hash bytes")
    check(list(proof["anchoring"]) == ["txid", "type", "network"], "anchoring keys")
    check(proof["anchoring"]["network"] == "arweave", "network")
    check(list(body["pq"]) == ["alg", "publicKey", "signature"], "pq keys")
    timestamp = body.get("timestamp")
    if timestamp is not None:
        check(list(timestamp)[:2] == ["token", "imprint"], "timestamp keys")
        check(isinstance(timestamp["token"], bytes) and timestamp["imprint"] in (0, 1), "timestamp types")

    # Deterministic: the library's canonical encoding of what it read is
    # the payload itself.
    check(cbor2.dumps(body, canonical=True) == payload, "payload is canonical CBOR")
    check(cbor2.dumps(cbor2.CBORTag(55799, sign1), canonical=True) == data, "container is canonical CBOR")

    sig_structure = cbor2.dumps(["Signature1", protected, b"", payload])
    with open(out, "w") as f:
        json.dump({
            "sigStructure": sig_structure.hex(),
            "publicKey": public_key.hex(),
            "signature": signature.hex(),
            "fileHash": proof["fileHash"].hex(),
            "txid": proof["anchoring"]["txid"],
            "imprint": None if timestamp is None else timestamp["imprint"],
            "token": None if timestamp is None else timestamp["token"].hex(),
            "pqSignature": body["pq"]["signature"].hex(),
        }, f)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
