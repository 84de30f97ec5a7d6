#!/usr/bin/env python3
"""An independent float64 reference of the classifier (front end and network), written with
numpy from the definition of the computation, checked against kroa-yamnet-dump on a few
signals with the generated test weights.

    yamnet_reference.py --dump PATH/kroa-yamnet-dump --blob PATH/yamnet_test.bin
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

ARGS = None

# ---- front end -------------------------------------------------------------------------

def hz_to_mel(hz):
    return 1127.0 * np.log(1.0 + np.asarray(hz, dtype=np.float64) / 700.0)


def mel_matrix():
    edges = hz_to_mel(125.0) + (hz_to_mel(7500.0) - hz_to_mel(125.0)) * np.arange(66) / 65.0
    mel = hz_to_mel(np.arange(257) * 31.25)[:, None]
    lower, centre, upper = edges[None, :-2], edges[None, 1:-1], edges[None, 2:]
    w = np.maximum(0.0, np.minimum((mel - lower) / (centre - lower), (upper - mel) / (upper - centre)))
    w[0, :] = 0.0
    return w


def log_mel_patches(wave):
    n = len(wave)
    k = math.ceil(max(0, n - 15600) / 7680)
    padded = np.zeros(15600 + 7680 * k)
    padded[:n] = wave
    frames = 96 + 48 * k
    idx = np.arange(frames)[:, None] * 160 + np.arange(400)[None, :]
    window = 0.5 - 0.5 * np.cos(2.0 * np.pi * np.arange(400) / 400.0)
    spectrum = np.abs(np.fft.rfft(padded[idx] * window, n=512, axis=1))
    log_mel = np.log(spectrum @ mel_matrix() + 0.001)
    return np.stack([log_mel[48 * p:48 * p + 96] for p in range(k + 1)])

# ---- network -----------------------------------------------------------------------------

BLOCKS = [(64, 1), (128, 2), (128, 1), (256, 2), (256, 1), (512, 2), (512, 1), (512, 1),
          (512, 1), (512, 1), (512, 1), (1024, 2), (1024, 1)]


def load_weights(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"KRYM1\0\0\0"
    values = np.frombuffer(data, dtype="<f2", offset=12).astype(np.float64)
    at = 0

    def take(*shape):
        nonlocal at
        count = int(np.prod(shape))
        run = values[at:at + count].reshape(shape)
        at += count
        return run

    w = {"conv": (take(3, 3, 32), take(32)), "blocks": []}
    m = 32
    for t, stride in BLOCKS:
        w["blocks"].append((take(3, 3, m), take(m), take(m, t), take(t), stride))
        m = t
    w["dense"] = (take(1024, 521), take(521))
    assert at == len(values) == 3729481
    return w


def same_pad(x, stride):
    rows, cols = x.shape[:2]
    def before_after(size):
        out = -(-size // stride)
        total = max(0, (out - 1) * stride + 3 - size)
        return total // 2, total - total // 2
    return np.pad(x, (before_after(rows), before_after(cols), (0, 0))), -(-rows // stride), -(-cols // stride)


def window_sum(x, kernel, stride):
    """sum over the 3x3 window of x (SAME padded) times kernel[ky, kx, channel]."""
    xp, out_rows, out_cols = same_pad(x, stride)
    total = 0.0
    for ky in range(3):
        for kx in range(3):
            total = total + xp[ky:ky + stride * out_rows:stride, kx:kx + stride * out_cols:stride, :] * kernel[ky, kx]
    return total


def network(w, patch):
    x = np.maximum(window_sum(patch[:, :, None], w["conv"][0], 2) + w["conv"][1], 0.0)
    for dw_k, dw_b, pw_k, pw_b, stride in w["blocks"]:
        x = np.maximum(window_sum(x, dw_k, stride) + dw_b, 0.0)
        x = np.maximum(x @ pw_k + pw_b, 0.0)
    pooled = x.reshape(-1, x.shape[2]).mean(axis=0)
    return 1.0 / (1.0 + np.exp(-(pooled @ w["dense"][0] + w["dense"][1])))

# ---- signals -----------------------------------------------------------------------------

def signals():
    t16 = np.arange(16000) / 16000.0
    t20 = np.arange(20000) / 16000.0
    rng = np.random.default_rng(7)
    chirp_phase = 2 * np.pi * (100.0 * t20 + 0.5 * (7000.0 - 100.0) / 1.25 * t20 ** 2)
    return {
        "silence": (np.zeros(15600), 1),
        "sine_1khz": (0.5 * np.sin(2 * np.pi * 1000.0 * t16), 2),
        "noise": (np.clip(0.2 * rng.standard_normal(32000), -1, 1), 4),
        "chirp": (0.7 * np.sin(chirp_phase), 2),
    }


class ClassifierAgainstFloat64Reference(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.weights = load_weights(ARGS.blob)
        cls.tmp = tempfile.TemporaryDirectory()
        cls.results = {}
        for name, (wave, patches) in signals().items():
            wave32 = wave.astype("<f4")
            wave_path = os.path.join(cls.tmp.name, name + ".f32")
            wave32.tofile(wave_path)
            prefix = os.path.join(cls.tmp.name, name)
            subprocess.run([ARGS.dump, ARGS.blob, wave_path, prefix], check=True)
            got = {"logmel": np.fromfile(prefix + ".logmel", "<f4").astype(np.float64).reshape(-1, 96, 64)}
            for path in ("plain", "portable", "avx2"):
                if os.path.exists(prefix + "." + path):
                    got[path] = np.fromfile(prefix + "." + path, "<f4").astype(np.float64).reshape(-1, 521)
            cls.results[name] = (wave32.astype(np.float64), patches, got)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_patch_counts(self):
        for name, (_, patches, got) in self.results.items():
            with self.subTest(signal=name):
                self.assertEqual(got["logmel"].shape[0], patches)
                for path in ("plain", "portable", "avx2"):
                    if path in got:
                        self.assertEqual(got[path].shape[0], patches)

    def test_log_mel(self):
        # A single-precision FFT is accurate relative to the whole frame, not to each bin: a
        # band far below the frame's strongest one (a pure tone's empty bands) carries an
        # absolute error near 1e-7 of the strongest band, which the log turns into a large
        # relative error. So a value passes when its log is within the tolerance, or when its
        # linear value is within the noise floor (a fraction of the frame's strongest band).
        for name, (wave, _, got) in self.results.items():
            ref = log_mel_patches(wave)
            self.assertEqual(ref.shape, got["logmel"].shape)
            err = np.abs(got["logmel"] - ref)
            linear_err = np.abs(np.exp(got["logmel"]) - np.exp(ref))
            floor = ARGS.noise_floor * np.exp(ref).max(axis=2, keepdims=True)
            bad = (err >= ARGS.logmel_tol) & (linear_err >= floor)
            print(f"log-mel {name}: max |diff| {err.max():.3g}, "
                  f"max |linear diff| / frame max {(linear_err / np.exp(ref).max(axis=2, keepdims=True)).max():.3g}",
                  file=sys.stderr)
            with self.subTest(signal=name):
                self.assertFalse(bad.any(), f"{bad.sum()} values off, worst {err[bad].max() if bad.any() else 0}")

    def test_network_on_the_same_patches(self):
        for name, (_, _, got) in self.results.items():
            ref = np.stack([network(self.weights, p) for p in got["logmel"]])
            for path in ("plain", "portable", "avx2"):
                if path not in got:
                    continue
                err = np.abs(got[path] - ref)
                print(f"scores {name} {path}: max |diff| {err.max():.3g}, "
                      f"scores in [{ref.min():.3f}, {ref.max():.3f}]", file=sys.stderr)
                with self.subTest(signal=name, path=path):
                    self.assertLess(err.max(), ARGS.score_tol)

    def test_waveform_to_scores(self):
        for name, (wave, _, got) in self.results.items():
            ref = np.stack([network(self.weights, p) for p in log_mel_patches(wave)])
            path = "avx2" if "avx2" in got else "portable"
            err = np.abs(got[path] - ref)
            print(f"end to end {name}: max |diff| {err.max():.3g}", file=sys.stderr)
            with self.subTest(signal=name):
                self.assertLess(err.max(), ARGS.end_to_end_tol)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("--blob", required=True)
    # Measured on x86-64: log-mel 1e-7 on noise, 2e-4 on tones above the noise floor, below the
    # floor 5e-7 of the frame's strongest band; scores on the same patches 2e-6 (float32 sums
    # of up to 1024 products through 15 layers); from the waveform 4e-5 (the tones' floor
    # differences reach the network). Each tolerance leaves a margin of about ten.
    parser.add_argument("--logmel-tol", type=float, default=1e-3)
    parser.add_argument("--noise-floor", type=float, default=4e-6)
    parser.add_argument("--score-tol", type=float, default=2e-5)
    parser.add_argument("--end-to-end-tol", type=float, default=5e-4)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
