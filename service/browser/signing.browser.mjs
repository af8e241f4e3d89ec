// The signing operations as a web page sees them: a page of another origin
// frames the service's bridging page in headless Chromium and asks for the
// settings and status operations through postMessage.
//   node signing.browser.mjs <path of TavroLocalServer>
import { asker, framingPage, runBrowserTest } from './browserHarness.mjs';

runBrowserTest({
  name: 'signing browser test',
  serverPath: process.argv[2],
  homePrefix: 'quellon-signing-browser-',
  env: { LC_ALL: 'ko_KR.UTF-8' },
  pageHtml: framingPage,
}, async ({ check, page }) => {
  const ask = asker(page, { sessionID: 'browser', timeout: 20000 });

  let r = await ask('GetVersion');
  check(r.reply && r.reply.resultCode === 0 && typeof r.reply.version === 'string' && r.reply.version.length > 0 &&
    r.reply.messageNumber === r.number && r.reply.operation === 'GetVersion', 'GetVersion answers the version', r.data);

  r = await ask('GetLocale', {}, 'vxmanager');
  check(r.reply && r.reply.resultCode === 0 && r.reply.locale === 'ko-KR' && r.reply.manager === 'vxmanager',
    'GetLocale answers the user\'s language through /vxmanager', r.data);

  r = await ask('InitQuellonWebToolkit', { pki: 'NPKI', lang: 0 }, 'vxmanager_exp');
  check(r.reply && r.reply.resultCode === 0, 'InitQuellonWebToolkit is accepted through /vxmanager_exp', r.data);

  r = await ask('CheckPasswdCombination', { pwd: '', pwdmin: 8, pwdmax: 56, pwdlevel: 2 });
  check(r.reply && r.reply.resultCode === 40030000 && r.reply.resultMessage === '입력값이 올바르지 않습니다.',
    'a refused password check reaches the page with its Korean message intact', r.data);

  r = await ask('GetLastErrorCode');
  check(r.reply && r.reply.resultCode === 40030000 && !('resultMessage' in r.reply),
    'GetLastErrorCode answers the last failure without a message', r.data);

  r = await ask('GetLastErrorMessage');
  check(r.reply && r.reply.resultCode === 40030000 && r.reply.resultMessage === '입력값이 올바르지 않습니다.',
    'GetLastErrorMessage answers code and message', r.data);

  r = await ask('GetSDList');
  check(r.reply && r.reply.resultCode === 40010000 && r.reply.disklist === null,
    'a medium this platform lacks gets a well-formed reply', r.data);

  r = await ask('SetSecureField');
  check(r.reply && r.reply.resultCode === 30040000 && r.reply.resultMessage === '지원하지 않는 operation입니다.' &&
    r.reply.messageNumber === '' && r.reply.operation === '', 'an unknown operation answers 30040000', r.data);
});
