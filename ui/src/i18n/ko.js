import { fill } from './fill.js';

export default {
  common: {
    save: '저장',
    saving: '저장 중…',
    saveChanges: '변경사항 저장',
    cancel: '취소',
    close: '닫기',
    edit: '편집',
    delete: '삭제',
    select: '선택',
    use: '사용하기',
    list: '목록으로',
    name: '이름',
    server: '서버',
    noServer: '서버 없음',
    noCompose: 'Compose 없음',
    defaultValue: '기본값',
    startGuide: '설정 마법사 시작',
    imageCount: fill('이미지 {n}개'),
  },

  nav: {
    dashboard: '대시보드',
    servers: '서버',
    compose: 'Compose',
    deployments: '배포',
    history: '배포 기록',
    guide: '가이드',
    settings: '설정',
    deploying: '배포 중',
  },

  guide: {
    sub: '처음 설정부터 배포, 롤백, 문제 해결까지 한곳에 정리했습니다.',
    toc: '목차',

    intro: {
      title: 'Kestravine는 어떤 도구인가',
      body: '내 PC에 있는 docker-compose 프로젝트를 SSH로 내 서버에 바로 배포하는 앱입니다. 레지스트리도 CI도 필요 없습니다. 서버로 가는 것은 이번 배포에서 빌드한 이미지와 compose 파일, 그리고 그 .env 파일뿐입니다.',
      flowTitle: '한눈에 보는 흐름',
      p1: {
        title: '레지스트리가 필요 없습니다',
        body: '이미지는 docker save로 묶여 SSH 채널을 타고 서버의 docker load로 바로 들어갑니다.',
      },
      p2: {
        title: '서버로 가는 파일은 두 개',
        body: 'docker-compose.yml과 .env만 서버 경로에 올라갑니다. 소스 코드와 그 밖의 파일은 내 PC에 그대로 있습니다.',
      },
      p3: {
        title: '언제든 되돌릴 수 있습니다',
        body: '성공한 배포는 서버에 버전 태그로 남아, 배포 기록에서 클릭 한 번으로 롤백할 수 있습니다.',
      },
    },

    req: {
      title: '준비물',
      desc: '첫 배포 전에 내 PC와 서버에 있어야 하는 것들입니다.',
      localTitle: '내 PC (이 앱을 실행하는 곳)',
      local1: 'Docker Desktop — 이미지 빌드와 docker save에 쓰이며, 배포 전에 실행 중이어야 합니다',
      local2: '프로젝트 폴더 — compose 파일과, 필요하다면 .env 파일',
      local3: '서버에 접속할 SSH 키 또는 비밀번호',
      serverTitle: '서버 (배포 대상)',
      server1: 'Docker Engine과 Docker Compose v2',
      server2: 'sudo 없이 docker를 실행할 수 있는 SSH 계정',
      server3: 'compose 파일과 .env를 둘 디렉터리 — 없으면 배포할 때 만들어집니다',
      noneTitle: '필요 없는 것',
      none: '컨테이너 레지스트리, CI/CD 파이프라인, 서버 에이전트, 추가로 열어야 하는 포트는 필요 없습니다. SSH 포트 하나면 충분합니다.',
    },

    compose: {
      title: 'docker-compose 구성하기',
      desc: 'compose 파일을 어떻게 읽고 무엇을 서버로 보내는지 알아 두면, 배포가 예상대로 흘러갑니다.',
      kindsTitle: '서비스는 두 종류로 나뉩니다',
      kinds: {
        build: {
          title: 'build가 있는 서비스',
          body: '내 PC에서 빌드해 서버로 전송합니다. 배포 화면에서 BUILD 배지가 붙습니다. image를 따로 적지 않으면 이미지 이름은 {folder}-{service}:latest가 됩니다.',
        },
        pull: {
          title: 'image만 있는 서비스',
          body: 'postgres나 redis 같은 공개 이미지입니다. 전송하지 않고 서버가 직접 받아옵니다. 배포 화면에서 선택해 두어도 달라지는 것은 없습니다.',
        },
      },
      filesTitle: '서버로 가는 파일',
      filesDesc: '전송되는 파일은 compose 파일과 .env 두 개뿐입니다. compose 파일이 가리키는 다른 로컬 파일은 서버에 없습니다.',
      filesGo: '전송됨',
      filesNo: '전송 안 됨 (대표적인 예)',
      rulesTitle: '그래서 지켜야 할 것',
      rules: {
        mounts: {
          title: '로컬 설정 파일을 바인드 마운트하지 마세요',
          body: './nginx.conf 같은 파일은 서버로 가지 않습니다. 서버에 없는 경로를 마운트하면 빈 폴더가 생깁니다. 설정 파일은 이미지에 넣어 빌드하세요.',
        },
        interp: {
          title: 'image와 build 항목에 변수를 쓰지 마세요',
          body: 'compose 파일을 읽을 때 ${TAG} 같은 변수는 펼쳐지지 않습니다. 이미지 이름과 빌드 경로는 값 그대로 적어 주세요.',
        },
        devMount: {
          title: '개발용 소스 마운트는 빼 주세요',
          body: './src:/app 같은 마운트는 로컬 개발용입니다. 서버에서는 빈 폴더가 이미지 안의 코드를 가려 버립니다.',
        },
        imageName: {
          title: 'build 서비스에는 image 이름을 정해 주세요',
          body: 'image: myapp-web처럼 이름을 적어 두면 서버의 버전 태그와 배포 기록을 알아보기 쉽습니다.',
        },
        volumes: {
          title: '데이터는 이름 있는 볼륨에 두세요',
          body: '데이터베이스 같은 데이터는 named volume에 두세요. 배포나 롤백으로 컨테이너가 바뀌어도 데이터는 남습니다.',
        },
        healthcheck: {
          title: 'healthcheck를 정의하세요',
          body: '헬스 체크 단계가 healthcheck 결과를 읽어 unhealthy 컨테이너를 잡아냅니다.',
        },
        restart: {
          title: 'restart: unless-stopped를 권장합니다',
          body: '컨테이너가 죽거나 서버가 재부팅되어도 다시 올라옵니다.',
        },
      },
      sampleTitle: '이런 compose면 충분합니다',
      sampleLocalLabel: '내 PC의 docker-compose.yml',
      sampleServerLabel: '서버에 올라가는 docker-compose.yml',
      sampleNote: 'web 서비스는 build 항목이 빠지고 이번 버전의 태그로 고정되며, 나머지 설정은 그대로입니다. db는 바뀌지 않고 서버가 직접 받아옵니다. 서버의 compose 프로젝트 이름은 compose 파일이 있는 폴더 이름을 소문자로 바꾼 것입니다. 예: MyApp/docker-compose.yml → myapp',
    },

    env: {
      title: '.env는 이렇게 동작합니다',
      desc: '.env가 언제 읽히고 어디로 가는지, 무엇을 하고 무엇을 하지 않는지 정리했습니다.',
      stagesTitle: '.env가 관여하는 세 순간',
      stages: {
        build: {
          title: '로컬 빌드',
          body: 'docker compose build가 compose 파일 옆의 .env를 읽어 변수를 치환합니다. 단, 배포에 빌드 옵션이 있으면 docker buildx로 직접 빌드하므로 .env를 읽지 않습니다. 이때 빌드에 필요한 값은 배포의 Build Args에 넣으세요.',
        },
        transfer: {
          title: '서버로 전송',
          body: 'Compose 프로필에 지정한 env 파일이, 지정하지 않았다면 compose 파일 옆의 .env가 서버 경로에 .env라는 이름으로 올라갑니다. 파일이 없으면 아무것도 올리지 않습니다.',
        },
        run: {
          title: '서버에서 실행',
          body: 'docker compose up -d가 그 .env로 compose 파일의 변수를 치환합니다. 컨테이너 안으로 들어가는 것은 env_file이나 environment에 적은 값뿐입니다.',
        },
      },
      usesTitle: '치환과 주입은 다릅니다',
      usesDesc: '같은 .env라도 compose 파일에서 어떻게 쓰느냐에 따라 하는 일이 다릅니다.',
      usesCol1: '쓰는 법',
      usesCol2: '하는 일',
      uses: {
        interp: {
          name: '변수 치환',
          snippet: "ports: ['${PORT}:3000']",
          desc: 'compose 파일 안의 ${PORT}를 .env 값으로 바꿉니다. 컨테이너에는 전달되지 않습니다.',
        },
        inject: {
          name: '파일째 주입',
          snippet: 'env_file: .env',
          desc: '.env의 모든 키가 컨테이너의 환경변수가 됩니다.',
        },
        injectPick: {
          name: '골라서 주입',
          snippet: 'environment: { DATABASE_URL: ${DATABASE_URL} }',
          desc: '적은 키만 .env에서 가져와 컨테이너에 넣습니다.',
        },
        buildArg: {
          name: '빌드할 때 필요한 값',
          snippet: 'Build Args: NODE_ENV=production',
          desc: '이미지를 빌드할 때 필요한 값은 배포의 빌드 옵션에 Build Args로 넣습니다.',
        },
      },
      sampleLabel: '.env 예시',
      gotchasTitle: '자주 걸리는 것들',
      gotchas: {
        single: {
          title: '전송되는 .env는 하나뿐입니다',
          body: '.env.production 같은 다른 파일은 가지 않습니다. 서버에는 항상 .env라는 파일 하나만 놓입니다.',
        },
        prodEnv: {
          title: '운영 값은 프로필의 env 파일로',
          body: 'Compose 프로필에 운영용 env 파일을 지정하면 그 파일이 서버에 .env로 올라갑니다. 로컬 .env는 그대로 두어도 됩니다.',
        },
        notAuto: {
          title: '.env에 있다고 컨테이너에 들어가지 않습니다',
          body: '컨테이너에서 쓰려면 env_file이나 environment로 넘겨 주어야 합니다.',
        },
        missing: {
          title: '없는 키는 빈 문자열이 됩니다',
          body: '.env에 없는 ${KEY}는 빈 문자열로 치환됩니다. 키 이름에 오타가 없는지 확인하세요.',
        },
      },
    },

    setup: {
      title: '앱 설정 방법',
      desc: '서버, Compose 프로필, 배포 세 가지를 차례로 등록하면 준비가 끝납니다.',
      s1Title: '1. 서버 등록',
      s1Desc: '배포할 서버의 SSH 접속 정보를 저장합니다.',
      s1Open: '서버 화면 열기',
      server: {
        host: { name: '호스트', desc: '서버의 IP 주소나 도메인입니다.' },
        user: { name: '사용자', desc: 'SSH로 접속할 계정입니다. sudo 없이 docker를 실행할 수 있어야 합니다.' },
        port: { name: '포트', desc: 'SSH 포트입니다. 기본값은 22입니다.' },
        auth: { name: '인증 방식', desc: 'SSH 키 또는 비밀번호입니다. 비밀번호는 배포할 때 입력하며 저장되지 않습니다.' },
        key: { name: '개인 키', desc: '비워 두면 ~/.ssh/id_ed25519, 그다음 ~/.ssh/id_rsa를 씁니다. 암호(passphrase)가 걸린 키는 지원하지 않습니다.' },
        test: { name: '연결 테스트', desc: 'SSH 로그인과 서버의 docker를 확인합니다.' },
      },
      s2Title: '2. Compose 프로필 등록',
      s2Desc: '배포할 compose 파일을 프로필로 등록합니다.',
      s2Open: 'Compose 화면 열기',
      compose: {
        file: { name: 'Compose 파일', desc: '배포할 docker-compose.yml입니다.' },
        env: { name: 'Env 파일', desc: '선택 사항입니다. 지정하면 이 파일이, 비워 두면 compose 파일 옆의 .env가 서버에 .env로 올라갑니다.' },
        project: { name: '프로젝트 이름', desc: 'compose 파일이 있는 폴더 이름을 소문자로 바꾼 것이 서버의 compose 프로젝트 이름이 됩니다.' },
      },
      s3Title: '3. 배포 만들기',
      s3Desc: '서버와 프로필을 묶고 서버의 어느 경로에 둘지 정합니다.',
      s3Open: '배포 화면 열기',
      deployment: {
        name: { name: '이름', desc: '목록과 배포 기록에 보이는 이름입니다.' },
        path: { name: '서버 경로', desc: 'compose 파일과 .env가 놓일 서버의 디렉터리입니다. 없으면 만들어집니다.' },
        platform: { name: '대상 플랫폼', desc: '선택 사항입니다. 서버의 CPU 아키텍처에 맞춰 빌드합니다. 예: linux/amd64' },
        args: { name: 'Build Args', desc: '빌드할 때 넘길 KEY=VALUE 값입니다. 한 줄에 하나씩 적습니다.' },
        secrets: { name: 'Build Secrets', desc: 'BuildKit 시크릿으로 넘길 파일이나 환경변수입니다. 이미지에 남지 않습니다.' },
      },
      wizardTitle: '처음이라면',
      wizardDesc: '설정 마법사가 세 단계를 한 화면씩 안내해 드립니다.',
    },

    pipeline: {
      title: '배포할 때 실제로 일어나는 일',
      desc: '배포를 시작하면 다음 여섯 단계가 차례로 진행됩니다.',
      build: {
        title: '이미지 빌드',
        body: '선택한 서비스 중 build가 있는 것만 내 PC에서 빌드합니다. 빌드 옵션이 있으면 docker buildx로 빌드합니다.',
      },
      transferImages: {
        title: '이미지 전송',
        body: '빌드한 이미지를 SSH 채널로 서버의 docker load에 흘려보낸 뒤, 버전 태그를 붙입니다.',
      },
      transferConfig: {
        title: 'compose + .env 전송',
        body: 'build 항목을 지우고 이미지를 버전 태그로 고정한 compose 파일과 .env를 서버 경로에 올립니다.',
      },
      runCompose: {
        title: '서버에서 실행',
        body: '기존 스택을 내리고 새 스택을 올립니다.',
      },
      health: {
        title: '헬스 체크',
        body: 'exited, dead, restarting 상태이거나 unhealthy인 컨테이너가 있으면 실패합니다. 아직 시작 중인 컨테이너는 조금 더 기다립니다.',
      },
      done: {
        title: '완료 · 기록',
        body: '이번 버전이 배포 기록에 남습니다. 이 기록으로 나중에 롤백할 수 있습니다.',
      },
      cancelTitle: '중간에 멈추려면',
      cancel: '취소하면 로컬 빌드 프로세스가 멈추고, 배포는 다음 확인 지점에서 멈춥니다. compose 파일을 전송하기 전에 멈추면 서버에서 돌고 있는 스택은 그대로입니다.',
    },

    run: {
      title: '배포 실행하기',
      desc: '배포 화면에서 이미지를 고르고, 배포를 시작하고, 진행 상황을 지켜봅니다.',
      r1: {
        title: '이미지 선택',
        body: 'BUILD 배지가 붙은 서비스 중 체크한 것만 빌드해 전송합니다. 나머지 서비스는 체크 여부와 관계없이 서버가 직접 받아옵니다.',
      },
      r2: {
        title: '전송 압축',
        body: '기본으로 켜져 있고, 느린 회선에서 효과가 가장 큽니다. 서버 CPU가 병목이라면 꺼도 됩니다.',
      },
      r3: {
        title: '비밀번호 인증',
        body: '비밀번호 인증을 쓰는 서버는 배포 화면에서 비밀번호를 입력합니다. 비밀번호는 저장되지 않습니다.',
      },
      r4: {
        title: '진행 상황과 로그',
        body: '단계별 상태와 원본 출력이 실시간으로 표시됩니다. 실패하면 어느 단계에서 실패했는지 보여 줍니다.',
      },
    },

    rollback: {
      title: '버전 관리와 롤백',
      desc: '성공한 배포는 버전으로 남고, 언제든 이전 버전으로 되돌릴 수 있습니다.',
      r1: {
        title: '버전 태그',
        body: '이미지에는 kestravine-<타임스탬프> 형식의 버전 태그가 붙습니다. 배포가 성공하면 이미지마다 최신 세 버전이 서버에 남습니다.',
      },
      r2: {
        title: '배포 기록',
        body: '배포마다 최근 열 개 버전을 compose 파일, 이미지 태그와 함께 기록합니다.',
      },
      r3: {
        title: '롤백',
        body: '빌드도 전송도 하지 않습니다. 그 버전의 compose 파일을 복원하고 서버에 있는 이미지로 스택을 다시 올립니다.',
      },
      warnTitle: '롤백이 되돌리지 못하는 것',
      warn: '.env는 복원되지 않습니다. 볼륨의 데이터처럼 컨테이너 밖에서 바뀐 것도 되돌아가지 않습니다. 이미지가 정리된 오래된 버전은 복원할 수 없습니다.',
    },

    security: {
      title: '보안과 데이터 저장',
      desc: '무엇이 어디에 저장되고 무엇은 저장되지 않는지 알려 드립니다.',
      s1: {
        title: '비밀번호는 저장하지 않습니다',
        body: '배포하는 동안 메모리에만 있고, 파일이나 백업에는 남지 않습니다.',
      },
      s2: {
        title: '서버의 .env는 평문입니다',
        body: '서버 경로의 .env는 평문 파일입니다. 서버 계정과 파일 권한을 잘 관리하세요.',
      },
      s3: {
        title: '설정은 로컬 JSON 파일입니다',
        body: '서버, 프로필, 배포 설정은 이 PC의 앱 데이터 폴더(~/Library/Application Support/com.kestravine.app)에 JSON으로 저장됩니다. 파일 경로만 저장하며 .env 내용은 담지 않습니다.',
      },
      s4: {
        title: '백업과 이전',
        body: '설정 화면에서 모든 설정을 JSON 파일 하나로 내보내고, 다른 기기에서 그대로 가져올 수 있습니다.',
      },
      open: '설정 화면 열기',
    },

    trouble: {
      title: '문제가 생기면',
      desc: '자주 만나는 문제와 해결 방법입니다.',
      envMissing: {
        q: '앱이 .env 값을 못 읽습니다 (환경변수가 비어 있음)',
        a: 'compose 파일에 env_file: .env 또는 environment가 있는지 확인하세요. .env에 있기만 해서는 컨테이너에 들어가지 않습니다.\n서버 경로에 .env가 있는지도 확인하세요. 배포 로그에 "✓ .env file transferred" 줄이 있으면 전송된 것입니다.',
      },
      envFile: {
        q: 'env file ... not found 로 서버에서 실패합니다',
        a: '서버로 가는 env 파일은 하나뿐이고, 이름은 항상 .env입니다.\nenv_file에 .env.production 같은 다른 이름을 적었다면 .env로 바꾸고, 운영용 파일은 Compose 프로필의 env 파일로 지정하세요.',
      },
      mount: {
        q: '설정 파일을 마운트했는데 서버에서 빈 폴더가 생깁니다',
        a: '로컬 파일은 서버로 전송되지 않습니다. 서버에 없는 경로를 마운트하면 docker가 빈 디렉터리를 만듭니다.\n설정 파일은 Dockerfile의 COPY로 이미지에 넣어 빌드하세요.',
      },
      interp: {
        q: '이미지 이름에 ${TAG} 같은 게 그대로 들어갑니다',
        a: 'image와 build 항목의 변수는 펼쳐지지 않습니다.\n이미지 이름은 값 그대로 적어 주세요. 버전 태그는 배포할 때마다 자동으로 붙습니다.',
      },
      docker: {
        q: '서버에서 "docker: command not found" 가 납니다',
        a: '서버에 docker가 없거나, 비대화형 SSH 세션의 PATH에 docker가 없거나, 계정이 docker 그룹에 속하지 않은 경우입니다.\n서버 화면의 연결 테스트가 SSH 세션에서 docker를 찾을 수 있는지 확인해 줍니다. 그룹 문제라면 계정을 docker 그룹에 추가한 뒤 다시 로그인하세요.',
      },
      key: {
        q: 'SSH 키 인증에 실패합니다',
        a: '키 경로와 파일 권한(chmod 600), 서버의 ~/.ssh/authorized_keys를 확인하세요.\n암호(passphrase)가 걸린 키는 지원하지 않습니다. 암호 없는 키를 쓰거나 비밀번호 인증을 선택하세요.',
      },
      platform: {
        q: '서버에서 "exec format error"로 컨테이너가 죽습니다',
        a: '내 PC와 서버의 CPU 아키텍처가 다릅니다(예: Apple Silicon PC와 x86 서버).\n배포의 빌드 옵션에서 대상 플랫폼을 서버에 맞게 지정하세요. 예: linux/amd64',
      },
      health: {
        q: '헬스 체크에서 "비정상 컨테이너"로 실패합니다',
        a: '로그에서 어느 서비스가 비정상인지 찾아, 서버에서 docker compose logs로 원인을 확인하세요.\n급하다면 배포 기록에서 이전 버전으로 롤백할 수 있습니다.',
      },
      slow: {
        q: '이미지 전송이 너무 느립니다',
        a: '배포 화면에서 전송 압축을 켜 보세요.\n멀티 스테이지 빌드나 작은 베이스 이미지(alpine, slim)로 이미지를 줄이면 더 빨라집니다.',
      },
      psjson: {
        q: '"상태 확인 생략(ps --format json 미지원)"이라고 나옵니다',
        a: '서버의 Docker Compose가 오래되어 상태를 JSON으로 알려 주지 못하는 경우입니다. 배포 자체는 완료되었습니다.\nDocker Compose를 최신 v2로 올리면 헬스 체크가 동작합니다.',
      },
      cancel: {
        q: '배포를 취소하면 서버는 어떻게 되나요',
        a: '취소하면 로컬 빌드와 전송이 멈춥니다. compose 파일을 전송하기 전이라면 서버에서 돌고 있는 스택은 그대로입니다.\n이미 전송된 이미지는 서버에 남지만, 스택이 그 이미지를 쓰지는 않습니다.',
      },
    },

    cta: {
      title: '이제 시작해 볼까요',
      desc: 'compose 파일과 .env만 준비되면, 서버 → Compose → 배포 3단계로 끝납니다.',
    },
  },

  samples: {
    compose: {
      imageName: '이름을 정해 두면 버전 태그가 깔끔합니다',
      built: '내 PC에서 빌드해 전송합니다',
      pulled: '서버가 직접 받아옵니다',
    },
    env: {
      destination: '서버에는 <remote-path>/.env 로 올라갑니다',
    },
  },
  dashboard: {
    sub: fill('서버 {servers} · 배포 {deployments}'),
    welcomeTitle: 'Kestravine에 오신 걸 환영합니다',
    welcomeDescL1: '내 PC의 docker-compose 프로젝트를 SSH로 내 서버에 바로 배포합니다.',
    welcomeDescL2: '서버와 Compose 파일, 서버 경로만 정하면 준비가 끝납니다.',
    statDeployments: '배포',
    statServers: '서버',
    statRecent: '최근 배포',
    noRecord: '기록 없음',
    quickDeploy: '빠른 배포',
    viewAll: '전체 보기',
    serverUnset: '서버 미지정',
    neverDeployed: '아직 배포 없음',
    noDeployTitle: '아직 배포가 없습니다',
    noDeployDesc: '서버와 Compose 프로필을 묶어 첫 배포를 만들어 보세요.',
    recentActivity: '최근 활동',
    allHistory: '전체 기록',
    deployedPill: '배포됨',
  },

  servers: {
    sub: '배포할 서버의 SSH 접속 정보를 관리합니다.',
    new: '서버 추가',
    newConn: '새 서버',
    editTitle: '서버 편집',
    emptyTitle: '등록된 서버가 없습니다',
    emptyDesc: '배포할 서버의 SSH 접속 정보를 추가하세요. 비밀번호는 저장되지 않습니다.',
    deleteConfirm: fill('서버 "{name}"을(를) 삭제할까요?'),
    deleteTitle: '서버 삭제',
  },

  serverEditor: {
    namePlaceholder: '예: 운영 서버',
    host: '호스트',
    user: '사용자',
    port: '포트',
    portRange: '포트는 1부터 65535 사이의 정수여야 합니다.',
    authMethod: '인증 방식',
    sshKey: 'SSH 키',
    password: '비밀번호',
    privateKey: '개인 키',
    defaultKey: '~/.ssh/id_ed25519 (기본값)',
    testPwLabel: '비밀번호 (테스트용 · 저장 안 됨)',
    testPwPlaceholder: '연결 테스트에만 사용됩니다',
    pwHint: '비밀번호는 저장되지 않고 배포할 때 입력합니다.',
    testing: '테스트 중…',
    test: '연결 테스트',
  },

  compose: {
    sub: '배포할 docker-compose 파일과 .env 파일을 프로필로 관리합니다.',
    new: '프로필 추가',
    newProfileTitle: '새 Compose 프로필',
    editTitle: 'Compose 프로필 편집',
    emptyTitle: '등록된 Compose 프로필이 없습니다',
    emptyDesc: 'docker-compose 파일을 골라 프로필로 추가하세요. .env 파일은 선택 사항입니다.',
    deleteConfirm: fill('Compose 프로필 "{name}"을(를) 삭제할까요?'),
    deleteTitle: 'Compose 프로필 삭제',
  },

  composeEditor: {
    namePlaceholder: '예: my-app',
    file: 'Compose 파일',
    noFile: '파일 미선택',
    envFile: 'Env 파일 (선택)',
    defaultEnv: '기본 .env',
  },

  deployments: {
    sub: '서버와 Compose 프로필, 서버 경로를 묶은 배포 구성입니다.',
    new: '새 배포',
    createNew: '배포 만들기',
    editTitle: '배포 편집',
    editorSub: '어떤 Compose를 어느 서버의 어느 경로에 올릴지 정합니다.',
    emptyTitle: '아직 배포가 없습니다',
    emptyDesc: '서버와 Compose 프로필을 골라 첫 배포를 만들어 보세요.',
    emptyDescSetup: '배포하려면 먼저 서버와 Compose 프로필이 필요합니다. 설정 마법사로 차례로 등록해 보세요.',
    run: '배포',
    deleteConfirm: fill('배포 "{name}"을(를) 삭제할까요?'),
    deleteTitle: '배포 삭제',
  },

  deploymentEditor: {
    name: '배포 이름',
    namePlaceholder: '예: my-app 운영',
    selectServer: '— 서버 선택 —',
    composeProfile: 'Compose 프로필',
    selectCompose: '— Compose 선택 —',
    remotePath: '서버 경로',
    buildOptions: '빌드 옵션',
    buildOptionsHint: '선택 · platform · build-args · secrets',
    platform: '대상 플랫폼',
    buildArgs: 'Build Args — KEY=VALUE, 줄마다',
    buildSecrets: 'Build Secrets — id=foo,src=path 또는 id=foo,env=NAME',
    create: '배포 만들기',
  },

  wizard: {
    title: '첫 배포 설정',
    sub: '서버 → Compose → 배포, 세 단계면 끝납니다.',
    stepServer: '서버',
    stepCompose: 'Compose',
    stepDeploy: '배포',
    stepsLabel: '설정 단계',
    s1Title: '배포할 서버를 정하세요',
    s1Desc: 'SSH로 접속할 서버입니다. 등록된 서버를 고르거나 새로 추가하세요.',
    pickServer: '등록된 서버 선택',
    orNewServer: '또는 새 서버 추가',
    s2Title: 'Compose 파일을 정하세요',
    s2Desc: '배포할 docker-compose 파일입니다. .env 파일을 함께 지정할 수 있습니다.',
    pickCompose: '등록된 Compose 프로필 선택',
    orNewCompose: '또는 새 프로필 추가',
    s3Title: '배포를 만드세요',
    s3Desc: '이름과 서버 경로를 정하면 바로 배포 화면으로 넘어갑니다.',
  },

  deploy: {
    deployList: '배포 목록',
    title: '배포 실행',
    selectTitle: '배포를 선택하세요',
    selectDesc: '배포 목록에서 실행할 배포를 골라 주세요.',
    toDeployList: '배포 목록으로',
    auth: '인증',
    pwLabel: '비밀번호 (저장 안 됨)',
    pwPlaceholder: '서버의 SSH 비밀번호',
    selectImages: '배포할 이미지 선택',
    noImages: 'compose 파일에서 이미지를 찾지 못했습니다.',
    deployHeading: '배포',
    compress: '전송 압축(gzip) — 느린 회선에서 전송 시간 단축',
    deployBtn: '배포 시작',
    deploying: '배포 중…',
    deploySuccess: '✅ 배포 완료',
    deployFail: '❌ 배포 실패',
    history: '배포 기록',
    rollback: '롤백',
    rollingBack: '롤백 중…',
    rollbackSuccess: '✅ 롤백 완료',
    rollbackFail: '❌ 롤백 실패',
    progress: '진행 상황',
    log: '로그',
    clearLog: '로그 지우기',
    composeFailed: 'compose 파일을 분석하지 못해 배포할 이미지를 보여 드릴 수 없습니다.',
    toComposeEditor: 'Compose 프로필 편집',
    failedAt: fill('{step} 단계에서 멈췄습니다: {message}'),
    failedNoStep: fill('실행이 멈췄습니다: {message}'),
    steps: {
      start: '시작',
      build: '이미지 빌드',
      'transfer-images': '이미지 전송',
      'transfer-config': '설정 전송',
      'run-compose': '서버에서 실행',
      health: '헬스 체크',
      done: '완료',
    },
  },

  history: {
    sub: '모든 배포의 최근 버전입니다. 항목을 누르면 배포 화면에서 롤백할 수 있습니다.',
    emptyTitle: '배포 기록이 없습니다',
    emptyDesc: '배포가 성공하면 여기에 버전이 기록됩니다.',
  },

  update: {
    available: fill('새 버전 v{version} 이(가) 준비됐습니다'),
    installNow: fill('v{version} 설치 후 재시작'),
    downloading: fill('다운로드 중… {percent}%'),
    downloadingUnknown: '다운로드 중…',
    installing: '설치 중… 곧 재시작됩니다',
    failed: '업데이트에 실패했습니다. 다시 시도해 주세요.',
    retry: '다시 시도',
    dismiss: '닫기',
  },

  settings: {
    sub: '표시 언어, 설정 백업, 앱 버전을 관리합니다.',
    language: '언어',
    languageDesc: '앱 화면에 표시할 언어를 선택합니다.',
    backupTitle: '설정 백업',
    backupDesc: '서버·Compose 프로필·배포 구성을 하나의 JSON으로 내보내거나, 다른 기기에서 그대로 불러올 수 있습니다. (비밀번호는 저장/백업되지 않습니다.)',
    export: '내보내기',
    import: '가져오기',
    savedTo: fill('저장됨: {path}'),
    exportFail: fill('내보내기 실패: {error}'),
    importConfirm: '저장된 설정을 모두 이 파일 내용으로 교체합니다. 계속할까요?',
    importTitle: '설정 가져오기',
    importDone: '가져오기 완료',
    importFail: fill('가져오기 실패: {error}'),
    versionTitle: '버전',
    versionDesc: '새 버전이 나오면 여기에서 바로 설치할 수 있습니다.',
    current: '현재 버전',
    latest: '최신 버전',
    checking: '확인 중…',
    upToDate: '최신 버전입니다',
    checkFailed: '업데이트를 확인하지 못했습니다',
    updateAvailable: '새 버전',
    check: '업데이트 확인',
  },
};
