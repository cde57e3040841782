"""`serve` in a real browser (Debian's chromium through chromium-driver and
selenium, headless): an observer fills the form, is told of a clock an hour
off in the kit's words, mends it and is taken; another sends pictures; the
result page leads to the timings' report. Screenshots at a phone's and a
desktop's size are left in the test's folder."""

import os
import shutil

import pytest

import serving

selenium = pytest.importorskip("selenium", reason="python3-selenium is not installed")
from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

from test_serve import PICTURES, TROMSO, shifted  # noqa: E402

DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
PHONE = (390, 844)
DESKTOP = (1280, 1300)
# A check runs the kit on the campaign: seconds; a picture's measure longer.
ANSWER_SECONDS = 120

pytestmark = pytest.mark.skipif(not (os.path.exists(DRIVER) and shutil.which("chromium")),
                                reason="chromium and chromium-driver are not installed")


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    folder = tmp_path_factory.mktemp("browser")
    process, address, token = serving.start(folder / "site")
    everyone = serving.observers(folder, 10, seed=3)
    for number, body in enumerate(everyone[:8]):
        assert serving.call(address, "POST", "/api/timings", body, number=number)[0] == 201
    yield address, everyone[8:]
    process.kill()
    process.wait()


@pytest.fixture
def browser(tmp_path):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=%s" % (tmp_path / "profile")):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    yield driver
    driver.quit()


def fill(driver, body, times):
    for name in ("site", "latitude", "longitude", "height"):
        driver.find_element(By.NAME, name).clear()
        driver.find_element(By.NAME, name).send_keys(str(body[name]))
    for n in range(1, 5):
        for field in ("time%d" % n, "uncertainty%d" % n):
            driver.find_element(By.NAME, field).clear()
    for timing, time in zip(body["timings"], times):
        n = timing["contact"][1]
        driver.find_element(By.NAME, "time" + n).send_keys(time)
        driver.find_element(By.NAME, "uncertainty" + n).send_keys(timing["uncertainty_s"])


def answered(driver):
    """Waits for the answer box to hold the site's answer; returns its text."""
    box = driver.find_element(By.ID, "answer")
    WebDriverWait(driver, ANSWER_SECONDS).until(lambda d: box.get_attribute("class") in ("ok", "bad"))
    return box.text


def test_an_observer_is_told_of_a_mistake_mends_it_and_sees_the_result(server, browser, tmp_path):
    address, kept_back = server
    body = kept_back[0]
    browser.set_window_size(*DESKTOP)
    browser.get("http://%s/" % address)
    fill(browser, body, [shifted(t["time"], 1) for t in body["timings"]])
    browser.find_element(By.ID, "send").click()
    told = answered(browser)
    assert "Not taken (422)" in told and "far" in told and "UTC" in told, told
    assert browser.find_element(By.ID, "confirm").is_displayed()
    browser.save_screenshot(str(tmp_path / "serve-mistake-desktop.png"))
    fill(browser, body, [t["time"] for t in body["timings"]])
    browser.find_element(By.ID, "send").click()
    told = answered(browser)
    assert told.startswith("Taken, number") and "residual" in told, told
    browser.save_screenshot(str(tmp_path / "serve-taken-desktop.png"))

    browser.set_window_size(*PHONE)
    browser.get("http://%s/" % address)
    browser.save_screenshot(str(tmp_path / "serve-form-phone.png"))
    browser.find_element(By.ID, "route-pictures").click()
    for name in ("site", "latitude", "longitude", "height"):
        browser.find_element(By.NAME, name).send_keys(TROMSO[name])
    browser.find_element(By.ID, "orient").send_keys("fitted to the track")
    browser.find_element(By.ID, "files").send_keys("\n".join(
        os.path.abspath(os.path.join(PICTURES, "tromso-%d.jpg" % n)) for n in range(1, 5)))
    browser.find_element(By.ID, "send").click()
    told = answered(browser)
    assert told.startswith("Taken, number") and "picture at" in told, told
    browser.save_screenshot(str(tmp_path / "serve-pictures-phone.png"))

    def current(driver):
        driver.get("http://%s/result" % address)
        return "9 sites" in driver.page_source and "Positions" in driver.page_source and driver
    assert WebDriverWait(browser, ANSWER_SECONDS, poll_frequency=1).until(current)
    browser.save_screenshot(str(tmp_path / "serve-result-phone.png"))
    browser.find_element(By.LINK_TEXT, "the report page").click()
    assert "astronomical unit" in browser.page_source.lower()
